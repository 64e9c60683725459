// The help text of brivon-update-cli in both languages. help2man writes the manual page from the
// English one, so its layout (sections, two-column option list) is the one help2man reads. The
// families' names come from the family objects, the simulated pads' ids from the device table.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/CaptureReader.h"
#include "cli/Messages.h"
#include "cli/SystemTexts.h"
#include "common/Trace.h"
#include "family/DeviceFamily.h"
#include "flash/FlashFamily.h"
#include "packet/PacketFamily.h"
#include "sim/SimulatedGamepad.h"

namespace brivon::cli {
namespace {

// The DEVICE line of each simulated family: the settings shown after its name.
struct DeviceLine {
    // The function that returns the family, not the family itself, so the table can be constexpr
    // and the object is fetched only when the help is built.
    const IDeviceFamily& (*family)();
    // Begins with a comma because it is appended directly to the family's name.
    const char* settings;
};
// The order here is the order of the DEVICE lines and of HelpedFamilies. FamilyNames asks the
// simulator instead, so a family added there is named in the `list` line but gets its DEVICE line
// only when it is added here too.
constexpr DeviceLine kDeviceLines[] = {
    {&FlashFamily, ",chip=N,version=N"},
    {&PacketFamily, ",family=N,variant=N,type=N,version=N"},
};

// Ends in the middle of the `list` line: FamilyNames completes it, and the newline that opens the
// options text closes it.
const char* const kHelpEnglishStart =
    "Usage: brivon-update-cli [options] COMMAND\n"
    "\n"
    "Puts new firmware on a Brivon gamepad in boot mode (hold L+R+START while switching it on).\n"
    "\n"
    "Commands:\n"
    "  list          one line per supported gamepad found: path, vid:pid, ";

// The numbers in braces are indexes into the parts array in Help, not the order of appearance,
// which is why {2} comes before {0}. The text ends with the DEVICE heading, so that the lines made
// by DeviceLines follow directly beneath it.
const char* const kHelpEnglishOptions =
    "\n"
    "  version       the gamepad's firmware version, as the dialog's title shows it\n"
    "  info FILE     the sections of a firmware file (*.dat), and any problem with them\n"
    "  update FILE   update the gamepad with FILE\n"
    "\n"
    "Options:\n"
    "  --yes                answer OK to the confirmation (without it the confirmation is asked\n"
    "                       on the terminal; with no terminal the update is declined)\n"
    "  --allow-older        with --yes, also put firmware older than the gamepad's on it\n"
    "  --allow-reinstall    with --yes, also put the version the gamepad has on it again\n"
    "  --no-verify          update: do not read the firmware back from a flash gamepad to\n"
    "                       compare it with the file (it is read back by default)\n"
    "  --device PATH        the gamepad at PATH when several are present (list shows the\n"
    "                       paths); without it the first one found; with --replay of a capture\n"
    "                       also BUS:ADDRESS, the device in it that is the gamepad\n"
    "  --all                update: every supported gamepad present, at once, after one\n"
    "                       confirmation for all; each line is prefixed by the gamepad's path\n"
    "  --json               JSON lines on standard output instead of text, one object per event\n"
    "                       (--help and --version too)\n"
    "  --simulate DEVICE    use a simulated gamepad instead of the HID devices, e.g.\n"
    "                       flash,chip=0x3009,version=300 or packet,family=1,type=1,version=137;\n"
    "                       given again, one more gamepad (paths sim:gamepad-flash-1, ...)\n"
    "  --replay FILE        {2}\n"
    "  --transcript FILE    write every report exchanged with the gamepad to FILE: JSON lines,\n"
    "                       or a USB capture Wireshark opens when FILE ends in .pcapng or .pcap;\n"
    "                       {0}\n"
    "  --trace              write the trace lines to standard error\n"
    "  --wait SECONDS       wait up to SECONDS for a gamepad (with --device, that one) to\n"
    "                       arrive [0]\n"
    "  -h, --help           show this help\n"
    "  --version            show the program version and the HID backend it was built with\n"
    "\n"
    "DEVICE: FAMILY[,SETTING]...; numbers decimal or 0x-hexadecimal.\n";

// Continues the list that DeviceLines ends, with the same indent of two spaces. {1} stands inside
// a sentence, before a colon, so its replacement has to be a phrase that names exit statuses, not
// a sentence of its own.
const char* const kHelpEnglishEnd =
    "  either: silent, silent-after=N, unplug-after=N, latency-us=N, present-after-ms=N, denied\n"
    "  packet only: fail-after=N (the N-th data request is answered with failure 0x15)\n"
    "  flash only: erase-ms=N (an erase takes N ms), chip-id-silent, late-answer=N (the answer to\n"
    "    the N-th write comes after the tool stopped waiting), drop-write=N (the N-th write is\n"
    "    lost), read-protected (answers no read but of the version word)\n"
    "\n"
    "Exit status: 0 done; 1 the update failed, was refused or was declined, or the device does not\n"
    "answer as a gamepad (info: the file has problems; update --all: any gamepad present not\n"
    "upgraded); 2 bad usage or an unreadable file;\n"
    "3 no supported gamepad, or it is busy (another updater is updating it); "
    "{1}: the gamepad holds incomplete\n"
    "firmware and must be updated again.\n";

// Cut at the same place as the English start, without a final newline, since Help joins the pieces
// of both languages in the same order.
const char* const kHelpChineseStart =
    "用法：brivon-update-cli [选项] 命令\n"
    "\n"
    "为处于 BOOT 模式的 Brivon 手柄写入新固件（开机时按住 L+R+START）。\n"
    "\n"
    "命令：\n"
    "  list          每个找到的支持手柄一行：路径、vid:pid、";

// Nothing ties this text to the English one: an option added or changed there has to be changed
// here by hand. {0} and {2} must keep their meaning, because both languages are filled from the
// same parts array.
const char* const kHelpChineseOptions =
    "\n"
    "  version       手柄的固件版本，与对话框标题所示相同\n"
    "  info FILE     固件文件（*.dat）的各个固件段及其问题\n"
    "  update FILE   用 FILE 更新手柄\n"
    "\n"
    "选项：\n"
    "  --yes                对确认回答“确定”（不加时在终端上询问；没有终端则取消更新）\n"
    "  --allow-older        与 --yes 同用时，也写入比手柄上更旧的固件\n"
    "  --allow-reinstall    与 --yes 同用时，也重新写入手柄上已有的版本\n"
    "  --no-verify          update：不从 flash 手柄读回固件与文件核对（默认读回核对）\n"
    "  --device PATH        有多个手柄时使用 PATH 处的手柄（list 列出路径）；不加时用第一个；\n"
    "                       回放抓包时也可为 BUS:ADDRESS，即抓包中作为手柄的设备\n"
    "  --all                update：同时更新所有支持的手柄，只确认一次；每行以手柄路径开头\n"
    "  --json               在标准输出上输出 JSON 行代替文字，每个事件一个对象（--help 和\n"
    "                       --version 也是）\n"
    "  --simulate DEVICE    用模拟手柄代替 HID 设备，例如 flash,chip=0x3009,version=300 或\n"
    "                       packet,family=1,type=1,version=137；重复给出则多一个手柄\n"
    "                       （路径为 sim:gamepad-flash-1 等）\n"
    "  --replay FILE        {2}\n"
    "  --transcript FILE    把与手柄交换的每个报告写入 FILE：JSON 行；FILE 以 .pcapng 或 .pcap\n"
    "                       结尾时写成 Wireshark 能打开的 USB 抓包；{0}\n"
    "  --trace              把跟踪信息写到标准错误\n"
    "  --wait SECONDS       最多等待 SECONDS 秒，直到手柄（与 --device 同用时为该手柄）接入 [0]\n"
    "  -h, --help           显示本帮助\n"
    "  --version            显示程序版本及编译时所用的 HID 后端\n"
    "\n"
    "DEVICE：FAMILY[,SETTING]...；数字为十进制或 0x 开头的十六进制。\n";

// Setting names, status numbers and {1} are the same as in the English end; only the words around
// them are translated.
const char* const kHelpChineseEnd =
    "  两种均可：silent、silent-after=N、unplug-after=N、latency-us=N、present-after-ms=N、denied\n"
    "  仅 packet：fail-after=N（第 N 个数据请求以失败码 0x15 应答）\n"
    "  仅 flash：erase-ms=N（擦除需 N 毫秒）、chip-id-silent、late-answer=N（第 N 个写请求的应答\n"
    "    在工具停止等待后才到）、drop-write=N（第 N 个写请求丢失）、read-protected（除版本字外\n"
    "    不应答任何读请求）\n"
    "\n"
    "退出状态：0 完成；1 更新失败、被拒绝或被取消，或设备没有作为手柄应答（info：文件有问题；\n"
    "update --all：有在场的手柄未升级）；2 用法错误或文件无法读取；3 没有支持的手柄，或手柄\n"
    "正忙（另一个升级程序正在更新它）；\n"
    "{1}：手柄上的固件不完整，必须重新更新。\n";

// The names of the device families `list` shows, in alphabetical order: "flash or packet".
std::string FamilyNames(const char* separator) {
    // Held as strings so that the sort compares the text of the names; sorting plain char pointers
    // would order them by address.
    std::vector<std::string> names;
    for (const IDeviceFamily* family : sim::SimulatedFamilies()) names.emplace_back(family->Name());
    std::sort(names.begin(), names.end());
    std::string text;
    // The separator goes before every name but the first and brings its own spaces: two names give
    // "flash or packet", one name stands alone, and no names give an empty string.
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += separator;
        text += names[i];
    }
    return text;
}

// One line per simulated family: its DEVICE settings and the ids the simulated pad carries.
std::string DeviceLines(bool chinese) {
    std::string text;
    for (const DeviceLine& line : kDeviceLines) {
        const IDeviceFamily& family = line.family();
        // Taken from the simulator, so the ids printed follow its table without an edit here.
        const auto [vendorId, productId] = sim::SimulatedIds(family);
        // Joined before formatting so that the padding counts name and settings together. For
        // "flash,chip=N,version=N", 22 characters, the width of 52 adds 30 spaces; the packet line
        // has 42 and gets 10. A description of 52 or more would not be cut, but would run straight
        // into "vid".
        const std::string description = std::string(family.Name()) + line.settings;
        text += FormatString(chinese ? "  %-52svid 0x%04X，pid 0x%04X\n" : "  %-52svid 0x%04X, pid 0x%04X\n",
                             description.c_str(), vendorId, productId);
    }
    return text;
}

}  // namespace

// Builds the whole text in the chosen language first and fills the placeholders afterwards. The
// inserted family names and device lines therefore pass through Substitute as well, and must not
// contain anything that reads as a placeholder.
std::string Messages::Help() const {
    const std::string text = m_chinese ? kHelpChineseStart + FamilyNames(" 或 ") + kHelpChineseOptions +
                                             DeviceLines(true) + kHelpChineseEnd
                                       : kHelpEnglishStart + FamilyNames(" or ") + kHelpEnglishOptions +
                                             DeviceLines(false) + kHelpEnglishEnd;
    // Where a transcript may go and how an update is interrupted: each system's own words; what
    // --replay takes: what this build reads.
    const std::string parts[] = {(*this)(HelpTranscriptTargets()), (*this)(HelpInterrupts()),
                                 (*this)(CanReadCaptures() ? Msg::HelpReplay : Msg::HelpReplayNoCaptures)};
    // The 3 is the length of `parts`; a new placeholder needs a new element at the end and a
    // higher count, in step with both languages' texts.
    return Substitute(text, parts, 3);
}

// Reads the table behind the DEVICE lines, not the simulator's list, so comparing the two shows a
// family the help leaves out. The pointers are to the objects the family functions return; the
// caller does not own them.
std::vector<const IDeviceFamily*> HelpedFamilies() {
    std::vector<const IDeviceFamily*> families;
    for (const DeviceLine& line : kDeviceLines) families.push_back(&line.family());
    return families;
}

}  // namespace brivon::cli
