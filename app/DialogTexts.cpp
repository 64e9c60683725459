/*
 * Pairs each of the dialog's own texts in English and Chinese and finds one by its id and the UI
 * language. The result is still a raw format: callers such as CUpdateDlg fill in the %s and %04x
 * places with FormatString afterwards.
 */
#include "app/DialogTexts.h"

#include "ports/UiLanguage.h"

namespace brivon {
namespace {

// Both languages of a row are filled from the same arguments, so their placeholders must agree in
// number, type and order. PadNotAnswering, for example, takes a path and then two ids in either
// language.
struct Entry {
    DialogText id;
    const char* english;
    const char* chinese;
};

// Rows are found by id, so their order is free, but a new DialogText value needs a row here.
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
    {DialogText::PadNotAnswering,
     "The device %s (%04x:%04x) does not answer as a gamepad: it was sent nothing but the question for its "
     "version, and no update. Other devices may carry these ids. If it is your gamepad, start it in boot "
     "mode (hold L+R+START while switching it on) and plug it in again.",
     "设备 %s（%04x:%04x）没有作为手柄应答：除了版本查询以外没有向它发送任何内容，也没有更新它。其他设备也"
     "可能使用这组编号。如果它是您的手柄，请按住 L+R+START 开机进入 BOOT 模式后重新插入。"},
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
            // Exact match on one language id: another regional Chinese gets English, like any
            // other language.
            return languageId == kLangChinesePrc ? entry.chinese : entry.english;
        }
    }
    // Reached when no row has the id; the caller then gets an empty text, not an error.
    return std::string();
}

}  // namespace brivon
