#include "app/DialogTexts.h"

#include "ports/UiLanguage.h"

namespace brivon {
namespace {

struct Entry {
    DialogText id;
    const char* english;
    const char* chinese;
};

constexpr Entry kTexts[] = {
    {DialogText::PadCannotBeOpened, "The gamepad %s was found but cannot be opened: %s.",
     "已找到手柄 %s，但无法打开：%s。"},
    {DialogText::AccessFixUdevRule,
     "Give your user access to it with the udev rule 70-brivon-update.rules (the package installs it; "
     "see docs/linux-desktop.md), then plug the gamepad in again.",
     "请用 udev 规则 70-brivon-update.rules 为当前用户授予访问权限（软件包会安装该规则；见 "
     "docs/linux-desktop.md），然后重新插入手柄。"},
    {DialogText::ClosesWhenUpdateEnds,
     "The update is still running. The window closes when it ends; do not unplug the gamepad.",
     "正在升级。升级结束后窗口将自动关闭；请勿拔出手柄。"},
    {DialogText::PadBusy,
     "Another updater is updating this gamepad. Wait until it has finished, then update it here if you still "
     "need to.",
     "另一个升级程序正在更新此手柄。请等它结束后，如仍需要再在这里更新。"},
    {DialogText::NeedsDisplay,
     "the dialog needs a display (an X11 or Wayland desktop) and none can be reached. Start it on the "
     "desktop, or update from a terminal with brivon-update-cli.",
     "此对话框需要显示器（X11 或 Wayland 桌面），但无法连接到任何显示器。请在桌面上启动它，或在终端中"
     "用 brivon-update-cli 更新。"},
    // Short: it stands in the completion label's place, which "Firmware upgraded!" fills.
    {DialogText::CheckingFirmware, "Checking firmware...", "正在核对固件……"},
    {DialogText::NotVerified,
     "The firmware was not verified: the gamepad did not answer reads of its firmware area.",
     "固件未经核对：手柄没有应答对其固件区的读取。"},
};

}  // namespace

std::string LoadDialogText(uint16_t languageId, DialogText text) {
    for (const Entry& entry : kTexts) {
        if (entry.id == text) {
            return languageId == kLangChinesePrc ? entry.chinese : entry.english;
        }
    }
    return std::string();
}

}  // namespace brivon
