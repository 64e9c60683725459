#include "cli/Messages.h"

#include <cerrno>
#include <cstring>

#include "cli/Terminal.h"
#include "ports/UiLanguage.h"

namespace brivon::cli {
namespace {

// One row of the catalogue. The id repeats what the row's position already says, and that is its
// use: InOrder compares the two, so a misplaced row stops the build. An entry written with one
// text too few still compiles and leaves chinese null, from which Format cannot build a string, so
// a new message needs both texts.
struct Entry {
    Msg id;
    const char* english;
    // The placeholders may come in another order than in the English text: AllSummary is "{0} of
    // {1} gamepads upgraded" in English and names {1} first in Chinese. Both get the same
    // arguments, so with "2" and "3" each says that 2 of 3 were upgraded.
    const char* chinese;
};

// In the order of Msg; the tests check that every message has both texts with the same
// placeholders.
constexpr Entry kCatalogue[] = {
    {Msg::TryHelp, "{0}\nTry 'brivon-update-cli --help'.", "{0}\n用法见 'brivon-update-cli --help'。"},
    {Msg::VersionLine, "brivon-update-cli {0} (HID backend: {1})", "brivon-update-cli {0}（HID 后端：{1}）"},
    {Msg::BackendNone, "none, --simulate only", "无，只能使用 --simulate"},
    {Msg::OptionNeedsValue, "{0} needs a {1} value", "{0} 需要一个 {1} 值"},
    {Msg::OptionValueIsCommand, "{0} needs a {1} value ('{2}' is a command)",
     "{0} 需要一个 {1} 值（'{2}' 是命令）"},
    {Msg::OptionTakesNoValue, "{0} takes no value", "{0} 不带值"},
    {Msg::OptionNeedsFile, "{0} needs a file name", "{0} 需要一个文件名"},
    {Msg::OptionNeedsPath, "{0} needs a path (list shows them)", "{0} 需要一个路径（list 会列出）"},
    {Msg::OptionRepeated, "{0} is given twice ({1}, {2}): give it once",
     "{0} 给出了两次（{1}、{2}）：只能给出一次"},
    {Msg::BadWait, "--wait {0}: expected whole seconds from 0 to 86400",
     "--wait {0}：应为 0 到 86400 之间的整秒数"},
    {Msg::UnknownOption, "unknown option {0}", "未知选项 {0}"},
    {Msg::NoCommand, "no command given (list, version, info FILE or update FILE)",
     "没有给出命令（list、version、info FILE 或 update FILE）"},
    {Msg::UnknownCommand, "unknown command '{0}' (list, version, info FILE or update FILE)",
     "未知命令 '{0}'（list、version、info FILE 或 update FILE）"},
    {Msg::CommandNeedsFile, "{0} needs a firmware file: {0} FILE", "{0} 需要一个固件文件：{0} FILE"},
    {Msg::UnexpectedArgument, "unexpected argument '{0}'", "多余的参数 '{0}'"},
    {Msg::AllOnlyWithUpdate, "--all goes with update: update --all FILE",
     "--all 只能用于 update：update --all FILE"},
    {Msg::AllWithDevice, "--all updates every gamepad and --device one of them: give only one of the two",
     "--all 更新所有手柄，--device 只更新其中一个：两者只能给出一个"},
    {Msg::ReplayWithSimulate,
     "--replay and --simulate each put a gamepad in place of the HID devices: give only one",
     "--replay 和 --simulate 都用来代替 HID 设备：只能给出一个"},
    {Msg::TranscriptIsInput, "--transcript {0} is {1} itself: writing the transcript would destroy it",
     "--transcript {0} 就是 {1} 本身：写入记录会毁掉该文件"},

    {Msg::NoGamepad,
     "no supported gamepad found: start it in boot mode (hold L+R+START while switching it on) and connect "
     "it "
     "by USB",
     "没有找到支持的手柄：请按住 L+R+START 开机进入 BOOT 模式，并用 USB 线连接"},
    {Msg::NoGamepadAt, "no supported gamepad at {0} (list shows the paths)",
     "{0} 处没有支持的手柄（list 会列出路径）"},
    {Msg::PermissionFix,
     "the gamepad {0} ({1}) was found but cannot be opened: {2}. Give your user access with the udev rule: "
     "sudo "
     "install -m 644 data/70-brivon-update.rules /etc/udev/rules.d/ && sudo udevadm control --reload, then "
     "plug "
     "the gamepad in again (see docs/linux-desktop.md)",
     "找到了手柄 {0}（{1}），但无法打开：{2}。请用 udev 规则给当前用户访问权限：sudo install -m 644 "
     "data/70-brivon-update.rules /etc/udev/rules.d/ && sudo udevadm control --reload，然后重新插入手柄"
     "（见 docs/linux-desktop.md）"},
    {Msg::PermissionFixWindows,
     "the gamepad {0} ({1}) was found but cannot be opened: {2}. Close the other program that has it open "
     "(another updater, a game or a tool that reads gamepads), then plug the gamepad in again (see "
     "docs/windows.md)",
     "找到了手柄 {0}（{1}），但无法打开：{2}。请关闭正在使用它的其他程序"
     "（另一个升级程序、游戏或读取手柄的工具），然后重新插入手柄（见 docs/windows.md）"},
    {Msg::CannotBeOpened, " (cannot be opened: {0})", "（无法打开：{0}）"},
    {Msg::NoBackend, "this build has no HID backend; only a simulated gamepad (--simulate) can be used",
     "此版本没有 HID 后端，只能使用模拟手柄（--simulate）"},
    {Msg::BadSimulate, "--simulate {0}: {1}", "--simulate {0}：设备描述有误：{1}"},
    {Msg::SimNoFamily, "the description must begin with a family: {0}", "设备描述必须以系列开头：{0}"},
    {Msg::SimUnknownFamily, "unknown family '{0}': {1}", "未知的系列“{0}”，应为 {1}"},
    {Msg::SimEmptySetting, "empty setting (two commas in a row, or a comma at the end)",
     "有一项设置是空的（连续两个逗号，或末尾多了一个逗号）"},
    {Msg::SimUnknownSetting, "unknown setting '{0}'", "未知的设置“{0}”"},
    {Msg::SimNotOfFamily, "'{0}' is not a setting of a {1} gamepad", "“{0}”不是 {1} 手柄的设置"},
    {Msg::SimGivenTwice, "'{0}' is given twice", "“{0}”给出了两次"},
    {Msg::SimTakesNoValue, "'{0}' takes no value", "“{0}”不带值"},
    {Msg::SimNeedsValue, "'{0}' needs a value: {0}=N", "“{0}”需要一个值：{0}=N"},
    {Msg::SimBadNumber, "'{0}': expected a decimal or 0x-hexadecimal number from {1} to {2}",
     "“{0}”：应为 {1} 到 {2} 之间的十进制数或以 0x 开头的十六进制数"},
    {Msg::SimListSeparator, ", ", "、"},
    {Msg::SimListLast, "{0} or {1}", "{0} 或 {1}"},
    {Msg::FileError, "{0}: {1}", "{0}：{1}"},
    {Msg::NoVersion, "the gamepad {0} did not report its firmware version", "手柄 {0} 没有报告固件版本"},
    {Msg::CannotOpenForUpdate, "the gamepad {0} cannot be opened for the update",
     "无法打开手柄 {0} 进行更新"},
    {Msg::PadBusy, "the gamepad {0} is busy: another updater is updating it; try again when it has finished",
     "手柄 {0} 正忙：另一个升级程序正在更新它；请等它结束后再试"},
    {Msg::NoFirmwareOnPad,
     "the gamepad {0} has no firmware: put firmware on it with brivon-update-cli update FILE",
     "手柄 {0} 上没有固件：请用 brivon-update-cli update FILE 写入固件"},
    {Msg::NotAnsweringAsPad,
     "the device {0} ({1}) is not answering as a gamepad: it did not answer the version query, so no update "
     "is sent to it (other devices may carry these ids; a gamepad answers once it is in boot mode)",
     "设备 {0}（{1}）没有作为手柄应答：它没有应答版本查询，因此不会向它发送更新（其他设备也可能使用这组编号；"
     "手柄进入 BOOT 模式后才会应答）"},

    {Msg::IsDirectory, "is a directory", "是一个目录"},
    {Msg::NotRegularFile, "is not a regular file (a pipe, a device or a socket is not a firmware file)",
     "不是普通文件（管道、设备或套接字都不是固件文件）"},
    {Msg::IsDevice, "is a device, not a file", "是一个设备，不是文件"},
    {Msg::IsPipe, "is a pipe, not a file", "是一个管道，不是文件"},
    {Msg::IsSocket, "is a socket, not a file", "是一个套接字，不是文件"},
    {Msg::IsNotAFile, "is not a regular file", "不是普通文件"},
    {Msg::FileTooLarge, "{0} bytes, more than any firmware file holds (at most {1} bytes)",
     "{0} 字节，超过任何固件文件的大小（最多 {1} 字节）"},
    {Msg::TranscriptTooLarge, "{0} bytes, more than a transcript the tool reads (at most {1} bytes)",
     "{0} 字节，超过本工具读取的记录文件的大小（最多 {1} 字节）"},
    {Msg::TranscriptWhere, "{0}: a transcript is written to a regular file, /dev/null or standard output",
     "{0}：记录只能写入普通文件、/dev/null 或标准输出"},
    {Msg::CannotOpenFile, "cannot be opened", "无法打开"},
    {Msg::LengthUnreadable, "its length cannot be read", "无法读取其长度"},
    {Msg::InfoHeaderOne, "{0}: {1} bytes, {2} section", "{0}：{1} 字节，{2} 个固件段"},
    {Msg::InfoHeaderMany, "{0}: {1} bytes, {2} sections", "{0}：{1} 字节，{2} 个固件段"},
    {Msg::InfoSection,
     "section {0}: offset {1}, version {2}, beta {3}, start address 0x{4}, image size {5}, chip id 0x{6}",
     "第 {0} 段：偏移 {1}，版本 {2}，测试版号 {3}，起始地址 0x{4}，映像大小 {5}，芯片编号 0x{6}"},
    {Msg::InfoSectionRepeated, "sections {0} to {1}: the same header, one every {2} bytes",
     "第 {0} 至 {1} 段：段头相同，每 {2} 字节一段"},
    {Msg::InfoSectionsUnlisted, "{0} more sections after these, not listed one by one",
     "其后另有 {0} 个固件段，未逐一列出"},
    {Msg::InfoProblem, "problem: {0}", "问题：{0}"},
    {Msg::InfoProblemsUnlisted, "problem: {0} more after these, not listed one by one",
     "问题：其后另有 {0} 个，未逐一列出"},
    {Msg::ProblemRepeated, "{0}; the same in the {1} sections after it", "{0}；其后 {1} 段同样如此"},
    {Msg::ProblemEmpty, "the file is empty: it holds no section", "文件为空：其中没有固件段"},
    {Msg::ProblemCutShort, "section {0} at offset {1}: header cut short ({2} of {3} bytes)",
     "第 {0} 段（偏移 {1}）：段头不完整（只有 {2} 字节，应为 {3} 字节）"},
    {Msg::ProblemUnreadable, "section {0} at offset {1}: the header cannot be read",
     "第 {0} 段（偏移 {1}）：无法读取段头"},
    {Msg::ProblemZero, "section {0} at offset {1}: image size 0 (nothing to write)",
     "第 {0} 段（偏移 {1}）：映像大小为 0（没有可写入的内容）"},
    {Msg::ProblemPastEnd,
     "section {0} at offset {1}: image of {2} bytes runs past the end of the file ({3} bytes missing)",
     "第 {0} 段（偏移 {1}）：{2} 字节的映像超出文件末尾（缺少 {3} 字节）"},

    {Msg::ConfirmOlder, "The file's firmware {0} is older than the firmware on the pad ({1}).",
     "文件中的固件 {0} 比手柄上的固件（{1}）旧。"},
    {Msg::ConfirmSame, "The file's firmware {0} is the same version as the firmware on the pad.",
     "文件中的固件 {0} 与手柄上的固件版本相同。"},
    {Msg::NoTerminal, "no terminal to confirm on: the update is declined (--yes confirms)",
     "没有可以确认的终端：更新已取消（--yes 表示确认）"},
    {Msg::AllPad, "{0}: firmware {1} on the pad, {2} in the file", "{0}：手柄上的固件为 {1}，文件中为 {2}"},
    {Msg::AllPadNoFirmware, "{0}: no firmware on the pad, {1} in the file",
     "{0}：手柄上没有固件，文件中为 {1}"},
    {Msg::AllPadNotRead, "{0}: the pad's version was not read, {1} in the file",
     "{0}：没有读到手柄的版本，文件中为 {1}"},
    {Msg::AllPadNoSection, "{0}: {1}", "{0}：{1}"},
    {Msg::AllOlder, " (older than the firmware on the pad)", "（比手柄上的固件旧）"},
    {Msg::AllSame, " (the same version as the firmware on the pad)", "（与手柄上的固件版本相同）"},
    {Msg::AllQuestion, "Update these {0} gamepads with {1}?", "用 {1} 更新以上 {0} 个手柄？"},

    {Msg::Upgraded, "firmware {0} is on the gamepad", "手柄上现在是固件 {0}"},
    {Msg::Declined, "update declined: nothing was written to the gamepad",
     "已取消更新：没有向手柄写入任何内容"},
    {Msg::Refused, "update refused: {0}", "拒绝更新：{0}"},
    {Msg::RefusedNoSection, "{0} has no section for the gamepad's chip 0x{1}",
     "{0} 中没有适合手柄芯片 0x{1} 的固件段"},
    {Msg::RefusedBelowMinimum,
     "{0} holds firmware {1}, older than this gamepad accepts (at least {2}, a release if exactly that)",
     "{0} 中的固件 {1} 低于此手柄接受的版本（至少 {2}，恰为该版本时须为正式版）"},
    {Msg::RefusedNotRecognized, "{0} is not firmware this gamepad takes; the file as info reads it:",
     "{0} 不是此手柄可用的固件；info 读到的文件内容："},
    {Msg::RefusedChipMismatch, "{0} holds firmware for chip 0x{1}, the gamepad's chip is 0x{2}",
     "{0} 中的固件适用于芯片 0x{1}，而手柄的芯片是 0x{2}"},
    {Msg::RefusedNotInBootMode, "the gamepad is not in boot mode", "手柄不在 BOOT 模式"},
    {Msg::RefusedNotAGamepad, "the device is not answering as a gamepad: it was sent no update request",
     "该设备没有作为手柄应答：没有向它发送更新请求"},
    {Msg::RefusedImageTooLarge,
     "{0} holds an image of {1} bytes, more than any gamepad holds (at most {2} bytes)",
     "{0} 中的映像有 {1} 字节，超过任何手柄的容量（最多 {2} 字节）"},
    {Msg::RefusedCannotUse, "{0} cannot be used for this gamepad", "{0} 不能用于此手柄"},
    {Msg::RefusedOlder,
     "{0} holds firmware {1}, older than the firmware on the pad ({2}); --allow-older allows it",
     "{0} 中的固件 {1} 比手柄上的固件（{2}）旧；加 --allow-older 才会写入"},
    {Msg::RefusedSame,
     "{0} holds firmware {1}, the same version as the firmware on the pad; --allow-reinstall allows it",
     "{0} 中的固件 {1} 与手柄上的固件版本相同；加 --allow-reinstall 才会重新写入"},
    {Msg::RefusedStartAddress,
     "{0} holds firmware to be written from address 0x{1}, the gamepad (chip 0x{3}) keeps its firmware at "
     "0x{2}",
     "{0} 中的固件应从地址 0x{1} 起写入，而手柄（芯片 0x{3}）的固件位于 0x{2}"},
    {Msg::RefusedStartAddressChipUnknown,
     "{0} holds firmware to be written from address 0x{1}; the gamepad did not say its chip, so its firmware "
     "is "
     "taken to be at 0x{2}",
     "{0} 中的固件应从地址 0x{1} 起写入；手柄没有报告其芯片，只能认为其固件位于 0x{2}"},
    {Msg::Failed, "update failed: {0}", "更新失败：{0}"},
    {Msg::FailStart, "the update request could not be written to the gamepad", "无法向手柄发出更新请求"},
    {Msg::FailImageFile, "the image could not be read from the file as it was confirmed",
     "无法按确认时的内容从文件中读取映像"},
    {Msg::FailErase, "the gamepad did not erase its firmware area (address 0x{0})",
     "手柄没有擦除固件区（地址 0x{0}）"},
    {Msg::FailWrite, "the gamepad did not take the image at address 0x{0}",
     "手柄没有接收地址 0x{0} 处的映像"},
    {Msg::FailStamp, "the image is written, its version word at 0x{0} is not",
     "映像已写入，但地址 0x{0} 处的版本字没有写入"},
    {Msg::FailVerify, "the firmware read back from the gamepad differs from the file at address 0x{0}",
     "从手柄读回的固件在地址 0x{0} 处与文件不同"},
    {Msg::FailReadBack,
     "the gamepad stopped answering while its firmware was read back (at address 0x{0}): it holds the "
     "firmware, but the firmware was not checked",
     "读回固件时手柄停止了应答（地址 0x{0}）：手柄上已有该固件，但固件未经核对"},
    {Msg::NotVerified, "the firmware was not verified: the gamepad did not answer reads of its firmware area",
     "固件未经核对：手柄没有应答对其固件区的读取"},
    {Msg::VerifiedOnPad, "the gamepad now holds firmware {0}, read back from it and compared with the file",
     "手柄上现在是固件 {0}，已从手柄读回并与文件核对"},
    {Msg::FailReported, "the gamepad reported that the update failed", "手柄报告更新失败"},
    {Msg::FailNoAnswer, "the gamepad stopped answering", "手柄停止了应答"},
    {Msg::FailNotStarted, "the update did not complete", "更新没有完成"},
    {Msg::Interrupted, "update interrupted: {0}", "更新被中断：{0}"},
    {Msg::FailInterrupted,
     "the gamepad holds incomplete firmware and must be updated again (it stays in boot mode)",
     "手柄上的固件不完整，必须重新更新（手柄保持在 BOOT 模式）"},
    {Msg::AllSummary, "{0} of {1} gamepads upgraded", "{1} 个手柄中有 {0} 个已升级"},

    {Msg::ListDone, "supported gamepads found: {0}", "找到的支持手柄：{0} 个"},
    {Msg::VersionDone, "the gamepad carries firmware {0}", "手柄上的固件为 {0}"},
    {Msg::InfoDone, "the file is sound", "文件完好"},
    {Msg::InfoProblems, "problems in the file: {0}", "文件中的问题：{0} 个"},
    {Msg::HelpDone, "the help, in the help event", "帮助文本见 help 事件"},

    {Msg::ProgressBytes, "{0}/{1} bytes", "{0}/{1} 字节"},
    {Msg::ProgressReadBackBytes, "{0}/{1} bytes read back", "已读回 {0}/{1} 字节"},
    {Msg::ProgressReadBackStep, "{0}% read back", "已读回 {0}%"},
    {Msg::ProgressRate, "{0} KiB/s", "{0} KiB/秒"},
    {Msg::ProgressLeft, "{0} left", "剩余 {0}"},
    {Msg::Seconds, "{0} s", "{0} 秒"},
    {Msg::MinutesSeconds, "{0} min {1} s", "{0} 分 {1} 秒"},
    {Msg::WaitVersion, "waiting for the gamepad to report its firmware version ({0})",
     "正在等待手柄报告固件版本（{0}）"},
    {Msg::WaitConnecting, "waiting for the gamepad to answer the update request ({0})",
     "正在等待手柄应答更新请求（{0}）"},
    {Msg::WaitErasing, "waiting for the gamepad to finish erasing ({0})", "正在等待手柄完成擦除（{0}）"},
    {Msg::WaitWriting, "waiting for the gamepad to take the next piece of the image ({0})",
     "正在等待手柄接收下一段映像（{0}）"},
    {Msg::WaitFinishing, "waiting for the gamepad to finish the update ({0})", "正在等待手柄完成更新（{0}）"},
    {Msg::WaitVerifying, "waiting for the gamepad to answer the reads of its firmware ({0})",
     "正在等待手柄应答固件读取（{0}）"},

    {Msg::ReplayMismatch,
     "replay: report {0} written to {1} differs from line {2} of {3} at byte {4}: expected 0x{5}, got 0x{6}; "
     "the "
     "replayed gamepad stops answering",
     "回放：写给 {1} 的第 {0} 个报告与 {3} 第 {2} 行的记录在第 {4} 字节不同：应为 0x{5}，实为 "
     "0x{6}；回放的手柄"
     "停止应答"},
    {Msg::ReplayExtra,
     "replay: report {0} written to {1} is not in {2}, which holds {3}; the replayed gamepad stops answering",
     "回放：写给 {1} 的第 {0} 个报告不在 {2} 中（其中只有 {3} 个）；回放的手柄停止应答"},
    {Msg::ReplayShort, "replay: {0} reports were written to {1}, {2} holds {3}",
     "回放：写给 {1} 的报告有 {0} 个，而 {2} 中有 {3} 个"},
    {Msg::ReplayBadLine, "--replay {0}: line {1}: {2}", "--replay {0}：第 {1} 行：{2}"},
    {Msg::ReplayNoDevice, "no gamepad is named in it (a transcript of this version names each one)",
     "其中没有说明手柄（本版本记录的文件会说明每个手柄）"},
    {Msg::ReplayNotObject, "not a JSON object", "不是 JSON 对象"},
    {Msg::ReplayBadDir, "\"dir\" is none of device, out and in", "\"dir\" 不是 device、out 或 in"},
    {Msg::ReplayBadReport, "\"report\" is not 130 hexadecimal digits", "\"report\" 不是 130 个十六进制数字"},
    {Msg::ReplayBadTime, "\"t_us\" is not a whole number of microseconds", "\"t_us\" 不是整数微秒"},
    {Msg::ReplayBadIds, "\"vid\" and \"pid\" are not 4 hexadecimal digits each",
     "\"vid\" 和 \"pid\" 不是各 4 位十六进制数"},
    {Msg::ReplayUnknownDevice, "\"device\" names a gamepad no device line introduced",
     "\"device\" 指的手柄在前面没有 device 行"},
    {Msg::ReplayUntagged, "a report without \"device\" where several gamepads are named",
     "文件说明了多个手柄，但这个报告没有 \"device\""},
    {Msg::ReplayUnreadable, "cannot be read to its end", "无法读到文件末尾"},
    {Msg::ReplayLineTooLong, "longer than {0} bytes, more than any line of a transcript",
     "超过 {0} 字节，比记录文件的任何一行都长"},
    {Msg::ReplayTooDeep, "nested more than {0} levels deep", "嵌套超过 {0} 层"},
    {Msg::ReplayDeviceTwice, "names the gamepad of line {0} again: each gamepad is named once",
     "再次说明了第 {0} 行的手柄：每个手柄只能说明一次"},
    {Msg::ReplayTooManyDevices, "a gamepad more than the {0} a transcript may name",
     "手柄数量超过记录文件可以说明的 {0} 个"},
    {Msg::ReplayDiffers, "the run differs from the recording in {0}", "运行过程与 {0} 中的记录不同"},

    {Msg::ReplayMismatchFrame,
     "replay: report {0} written to {1} differs from frame {2} of {3} at byte {4}: expected 0x{5}, got "
     "0x{6}; "
     "the replayed gamepad stops answering",
     "回放：写给 {1} 的第 {0} 个报告与 {3} 第 {2} 帧的记录在第 {4} 字节不同：应为 0x{5}，实为 0x{6}；"
     "回放的手柄停止应答"},
    {Msg::CaptureTooLarge, "{0} bytes, more than a capture the tool reads (at most {1} bytes)",
     "{0} 字节，超过工具能读取的抓包文件（最多 {1} 字节）"},
    {Msg::CaptureUnreadable, "not a capture libpcap can read: {0}", "不是 libpcap 能读取的抓包文件：{0}"},
    {Msg::CaptureLinkType,
     "link type {0} ({1}) is no USB capture the tool replays: usbmon (220, 189) or USBPcap (249)",
     "链路类型 {0}（{1}）不是工具能回放的 USB 抓包：usbmon（220、189）或 USBPcap（249）"},
    {Msg::CaptureUnsupported,
     "a capture, which this build does not read (it was built without libpcap): replay a transcript of JSON "
     "lines (--transcript FILE.jsonl)",
     "这是抓包文件，此版本不能读取（编译时没有 libpcap）：请回放 JSON 行记录（--transcript FILE.jsonl）"},
    {Msg::CaptureNoGamepad, "it holds no report exchanged with a gamepad", "其中没有与手柄交换的报告"},
    {Msg::CaptureNoEnumeration,
     "it holds no gamepad's enumeration (the capture was started after the gamepad was plugged in): name the "
     "gamepad with --device BUS:ADDRESS, one of the devices it holds reports of (their count in brackets): "
     "{0}",
     "其中没有手柄的枚举过程（抓包是在手柄插入之后才开始的）：请用 --device BUS:ADDRESS 指定手柄，"
     "可选的是其中有报告的设备（括号内为报告数）：{0}"},
    {Msg::CaptureNothingAt, "it holds no report of a device at {0}", "其中没有 {0} 处设备的报告"},
    {Msg::CaptureOtherAt, "the device at {0} is {1}, not a gamepad", "{0} 处的设备是 {1}，不是手柄"},
    {Msg::CaptureUnknownFamily,
     "it holds no enumeration of the device at {0}, and the first report written to it (frame {1}) is no "
     "request of a flash or a packet gamepad: which gamepad it is cannot be told",
     "其中没有 {0} 处设备的枚举过程，写给它的第一个报告（第 {1} 帧）也不是 flash 或 packet "
     "手柄的请求：无法判断是哪种手柄"},
    {Msg::CaptureIdsInferred,
     "it holds no enumeration of the device at {0}: the first report written to it (frame {1}) is a {2} "
     "gamepad's request, so it is replayed as {3}",
     "其中没有 {0} 处设备的枚举过程：写给它的第一个报告（第 {1} 帧）是 {2} 手柄的请求，因此按 {3} 回放"},
    {Msg::CaptureNoReports, "{0} ({1}) exchanged no report in it and is not replayed",
     "{0}（{1}）在其中没有交换报告，不回放"},
    {Msg::CaptureTooManyReports, "more than {0} reports of gamepads, more than a capture of an update holds",
     "手柄的报告超过 {0} 个，比一次更新的抓包还多"},
    {Msg::CaptureCutShort, "frame {0} cannot be read ({1}): the frames before it are used",
     "第 {0} 帧无法读取（{1}）：只使用它之前的帧"},
    {Msg::CaptureSkippedOther, "{0} frames of {1} other devices were not used",
     "没有使用 {1} 个其他设备的 {0} 帧"},
    {Msg::CaptureSkippedFailed, "{0} transfers of {1} that failed were not used",
     "没有使用 {1} 的 {0} 个失败的传输"},
    {Msg::CaptureSkippedEmpty, "{0} transfers of {1} without data were not used",
     "没有使用 {1} 的 {0} 个不带数据的传输"},
    {Msg::CaptureSkippedUnusable,
     "{0} transfers of {1} that are no whole report (longer than 64 bytes, or cut short by the capture) were "
     "not used",
     "没有使用 {1} 的 {0} 个不是完整报告的传输（超过 64 字节，或被抓包截短）"},
    {Msg::CaptureSkippedEarly, "{0} reports {1} sent before it was opened were not used",
     "没有使用 {1} 在被打开之前发出的 {0} 个报告"},

    {Msg::TranscriptIncomplete, "transcript incomplete: {0}", "记录文件不完整：{0}"},
    {Msg::OutputIncomplete, "standard output incomplete: {0}", "标准输出不完整：{0}"},
    {Msg::HelpTranscriptTargets, "a regular file, /dev/null or /dev/stdout",
     "普通文件、/dev/null 或\n                       /dev/stdout"},
    {Msg::HelpTranscriptTargetsWindows, "a regular file, NUL (or /dev/null) or /dev/stdout",
     "普通文件、NUL（或 /dev/null）或\n                       /dev/stdout"},
    {Msg::HelpInterrupts, "129, 130, 143 the\nupdate was interrupted by SIGHUP, SIGINT (Ctrl-C) or SIGTERM",
     "129、130、143 更新被挂断、中断或终止信号打断"},
    {Msg::HelpInterruptsWindows,
     "130, 149, 129, 143\nthe update was interrupted by Ctrl-C, Ctrl-Break, closing the console window, or "
     "log-off\nor shut-down",
     "130、149、129、143 更新被 Ctrl-C、Ctrl-Break、关闭控制台窗口、注销或关机打断"},
    {Msg::HelpReplay,
     "use a gamepad that plays back a transcript written by --transcript,\n"
     "                       or a USB capture of one (pcapng or pcap, Wireshark's usbmon or\n"
     "                       USBPcap); a regular file; the first report that differs from the\n"
     "                       recorded one ends it",
     "使用回放 --transcript 记录或 USB 抓包（pcapng 或 pcap，Wireshark 的\n"
     "                       usbmon 或 USBPcap；普通文件）的手柄；第一个与记录不同的报告使回放结束"},
    {Msg::HelpReplayNoCaptures,
     "use a gamepad that plays back a transcript written by --transcript\n"
     "                       (a regular file; this build replays no USB capture); the first\n"
     "                       report that differs from the recorded one ends it",
     "使用回放 --transcript 记录（普通文件；此版本不回放 USB 抓包）的手柄；\n"
     "                       第一个与记录不同的报告使回放结束"},
    {Msg::SystemError, "system error {0}", "系统错误 {0}"},
};

// Checks that row i holds the message whose numeric value is i, the rule MessageText relies on
// when it indexes without searching. If the rows of VersionLine (1) and BackendNone (2) changed
// places, the loop would find 2 in row 1 and return false. It looks just at the rows that exist,
// so a message missing from the end of the table passes here and is left to the check of the
// count.
constexpr bool InOrder() {
    // The bound is the table's own length rather than Msg::Count, so the loop stays inside the
    // table even while the two differ.
    for (size_t i = 0; i < sizeof kCatalogue / sizeof kCatalogue[0]; ++i) {
        if (static_cast<size_t>(kCatalogue[i].id) != i) return false;
    }
    return true;
}
// Count stands last in the enum, so its value is the number of messages before it. This catches
// what InOrder cannot: a message added just before Count without a row leaves the existing rows in
// their places. Count must stay last and gets no row of its own.
static_assert(sizeof kCatalogue / sizeof kCatalogue[0] == static_cast<size_t>(Msg::Count),
              "every message has one entry");
// Two rows that changed places leave the count right, so this second check is needed. A new
// message goes into the enum and into the table at the same position.
static_assert(InOrder(), "the catalogue is in the order of Msg");

// Chinese for the reasons a file or device most often cannot be used; the others keep their
// number.
const char* ChineseReason(int error) {
    // The cases use the errno names because the numbers differ between systems. Two names that
    // share a number cannot both be listed: EAGAIN and EWOULDBLOCK are equal on Linux, and a case
    // for each would not compile.
    switch (error) {
        case ENOENT:
            return "没有那个文件或目录";
        case EACCES:
        case EPERM:
            return "权限不够";
        case EISDIR:
            return "是一个目录";
        case ENOTDIR:
            return "路径中有一部分不是目录";
        case EROFS:
            return "文件系统是只读的";
        case ENOSPC:
            return "设备上没有空间";
        case EPIPE:
            return "管道已断开";
        case EIO:
            return "输入/输出错误";
        case ENAMETOOLONG:
            return "文件名太长";
        case ELOOP:
            return "符号链接层数过多";
        case EBUSY:
            return "设备或资源忙";
        default:
            // Null means that there is no sentence here, not that something failed. SystemReason
            // tests for it before it builds a string, and a new caller has to do the same.
            return nullptr;
    }
}

}  // namespace

// Returns the raw template, its placeholders still in it. The id must be a real message:
// Msg::Count is one past the last row, and the index is not checked here. The pointer leads to a
// string literal, so it stays valid for the whole run and the caller does not free it.
const char* MessageText(Msg id, bool chinese) {
    const Entry& entry = kCatalogue[static_cast<size_t>(id)];
    return chinese ? entry.chinese : entry.english;
}

Messages Messages::FromLocale() {
    return Messages(UserLanguageId() == kLangChinesePrc);
}

// Lets a call list its arguments in braces or leave them out. The array behind the list lives
// until the calling expression ends; Format copies the arguments into a string of its own, so the
// result does not refer to it.
std::string Messages::operator()(Msg id, std::initializer_list<std::string> args) const {
    return Format(id, args.begin(), args.size());
}

// For an argument list built at run time. data() may be null for an empty vector; Format then has
// a count of 0 and does not read the pointer.
std::string Messages::operator()(Msg id, const std::vector<std::string>& args) const {
    return Format(id, args.data(), args.size());
}

std::string Messages::Format(Msg id, const std::string* args, size_t count) const {
    return Substitute(MessageText(id, m_chinese), args, count);
}

std::string Messages::Substitute(const std::string& text, const std::string* args, size_t count) {
    std::string out;
    out.reserve(text.size() + 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // {N}: the N-th argument (one digit is enough for every message).
        if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
            text[i + 2] == '}') {
            const auto n = static_cast<size_t>(text[i + 1] - '0');
            if (n < count) out += args[n];
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// Takes the errno value as a parameter, so the caller can save it right after the failed call,
// before another call changes it. The result is the bare reason, without a file name or prefix.
std::string Messages::SystemReason(int error) const {
    if (!m_chinese) {
        // The text is copied into the returned string at once, because a later strerror call may
        // overwrite the buffer it came from.
        return std::strerror(error);
    }
    const char* reason = ChineseReason(error);
    // The fallback goes through the call operator, so its wording comes from the catalogue:
    // ETIMEDOUT, 110 on Linux, is not in the list and gives the SystemError sentence with 110 in
    // it. This cannot loop, since the call operator does not come back to SystemReason.
    return reason != nullptr ? reason : (*this)(Msg::SystemError, {std::to_string(error)});
}

}  // namespace brivon::cli
