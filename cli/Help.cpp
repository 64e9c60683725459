// The help text of brivon-update-cli in both languages. help2man writes the manual page from the
// English one, so its layout (sections, two-column option list) is the one help2man reads.
#include "cli/Messages.h"

namespace brivon::cli {
namespace {

// The adjacent literals join into one string, so each printed line needs its own \n; without it
// two lines run together. Command descriptions start after 16 characters and option descriptions
// after 23, and continuation lines are indented to the same place so that they read as part of the
// entry above. Brackets as in [0] give a default. The exit statuses for signals are 128 plus the
// signal number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGTERM 15 gives 143. A change to an
// option or a status has to be made in the Chinese text as well.
const char* const kHelpEnglish =
    "Usage: brivon-update-cli [options] COMMAND\n"
    "\n"
    "Puts new firmware on a Brivon gamepad in boot mode (hold L+R+START while switching it on).\n"
    "\n"
    "Commands:\n"
    "  list          one line per supported gamepad found: path, vid:pid, flash or packet\n"
    "  version       the gamepad's firmware version, as the dialog's title shows it\n"
    "  info FILE     the sections of a firmware file (*.dat), and any problem with them\n"
    "  update FILE   update the gamepad with FILE\n"
    "\n"
    "Options:\n"
    "  --yes                answer OK to the confirmation (without it the confirmation is asked\n"
    "                       on the terminal; with no terminal the update is declined)\n"
    "  --allow-older        with --yes, also put firmware older than the gamepad's on it\n"
    "  --allow-reinstall    with --yes, also put the version the gamepad has on it again\n"
    "  --device PATH        the gamepad at PATH when several are present (list shows the\n"
    "                       paths); without it the first one found\n"
    "  --all                update: every supported gamepad present, at once, after one\n"
    "                       confirmation for all; each line is prefixed by the gamepad's path\n"
    "  --json               JSON lines on standard output instead of text, one object per event\n"
    "  --simulate DEVICE    use a simulated gamepad instead of the HID devices, e.g.\n"
    "                       flash,chip=0x3009,version=300 or packet,family=1,type=1,version=137;\n"
    "                       given again, one more gamepad (paths sim:gamepad-flash-1, ...)\n"
    "  --replay FILE        use a gamepad that plays back a transcript written by --transcript;\n"
    "                       the first report that differs from the recorded one ends it\n"
    "  --transcript FILE    write every report exchanged with the gamepad to FILE (JSON lines)\n"
    "  --trace              write the trace lines to standard error\n"
    "  --wait SECONDS       wait up to SECONDS for a gamepad to arrive [0]\n"
    "  -h, --help           show this help\n"
    "  --version            show the program version and the HID backend it was built with\n"
    "\n"
    "DEVICE: FAMILY[,SETTING]...; numbers decimal or 0x-hexadecimal.\n"
    "  flash,chip=N,version=N                              vid 0x3A7E, pid 0x3208\n"
    "  packet,family=N,variant=N,type=N,version=N          vid 0x3A7E, pid 0x5750\n"
    "  either: silent, silent-after=N, unplug-after=N, latency-us=N, present-after-ms=N, denied\n"
    "  packet only: fail-after=N (the N-th data request is answered with failure 0x15)\n"
    "\n"
    "Exit status: 0 done; 1 the update failed, was refused or was declined (info: the file has\n"
    "problems; update --all: any gamepad not upgraded); 2 bad usage or an unreadable file;\n"
    "3 no supported gamepad, or it is busy (another updater is updating it); 129, 130, 143 the\n"
    "update was interrupted by SIGHUP, SIGINT (Ctrl-C) or SIGTERM: the gamepad holds incomplete\n"
    "firmware and must be updated again.\n";

// Carries the same commands, options and exit statuses as the English text, in the same order, but
// breaks lines where the shorter Chinese wording allows: --device and --all take one line here and
// two there. Command names, options and words such as FILE, PATH and SECONDS stay untranslated, so
// a command line looks the same in both languages. The option column is plain ASCII, which keeps
// the descriptions aligned after 23 characters. The quotation marks around the OK answer are
// Chinese ones and need no backslash; an ASCII quote would end the literal.
const char* const kHelpChinese =
    "用法：brivon-update-cli [选项] 命令\n"
    "\n"
    "为处于 BOOT 模式的 Brivon 手柄写入新固件（开机时按住 L+R+START）。\n"
    "\n"
    "命令：\n"
    "  list          每个找到的支持手柄一行：路径、vid:pid、flash 或 packet\n"
    "  version       手柄的固件版本，与对话框标题所示相同\n"
    "  info FILE     固件文件（*.dat）的各个固件段及其问题\n"
    "  update FILE   用 FILE 更新手柄\n"
    "\n"
    "选项：\n"
    "  --yes                对确认回答“确定”（不加时在终端上询问；没有终端则取消更新）\n"
    "  --allow-older        与 --yes 同用时，也写入比手柄上更旧的固件\n"
    "  --allow-reinstall    与 --yes 同用时，也重新写入手柄上已有的版本\n"
    "  --device PATH        有多个手柄时使用 PATH 处的手柄（list 列出路径）；不加时用第一个\n"
    "  --all                update：同时更新所有支持的手柄，只确认一次；每行以手柄路径开头\n"
    "  --json               在标准输出上输出 JSON 行代替文字，每个事件一个对象\n"
    "  --simulate DEVICE    用模拟手柄代替 HID 设备，例如 flash,chip=0x3009,version=300 或\n"
    "                       packet,family=1,type=1,version=137；重复给出则多一个手柄\n"
    "                       （路径为 sim:gamepad-flash-1 等）\n"
    "  --replay FILE        使用回放 --transcript 记录的手柄；第一个与记录不同的报告使回放结束\n"
    "  --transcript FILE    把与手柄交换的每个报告写入 FILE（JSON 行）\n"
    "  --trace              把跟踪信息写到标准错误\n"
    "  --wait SECONDS       最多等待 SECONDS 秒，直到手柄接入 [0]\n"
    "  -h, --help           显示本帮助\n"
    "  --version            显示程序版本及编译时所用的 HID 后端\n"
    "\n"
    "DEVICE：FAMILY[,SETTING]...；数字为十进制或 0x 开头的十六进制。\n"
    "  flash,chip=N,version=N                              vid 0x3A7E，pid 0x3208\n"
    "  packet,family=N,variant=N,type=N,version=N          vid 0x3A7E，pid 0x5750\n"
    "  两种均可：silent、silent-after=N、unplug-after=N、latency-us=N、present-after-ms=N、denied\n"
    "  仅 packet：fail-after=N（第 N 个数据请求以失败码 0x15 应答）\n"
    "\n"
    "退出状态：0 完成；1 更新失败、被拒绝或被取消（info：文件有问题；update --all：有手柄\n"
    "未升级）；2 用法错误或文件无法读取；3 没有支持的手柄，或手柄正忙（另一个升级程序正在更新它）；\n"
    "129、130、143 更新被挂断、中断或终止信号打断：手柄上的固件不完整，必须重新更新。\n";

}  // namespace

// Gives the whole text as one block that already ends in a newline, so a printer that adds its own
// leaves an empty line after it. The pointer is to a string literal: it stays valid after the
// Messages object is gone, and the caller must not free it. The language is the one this object
// was set to, and there are just these two, so a third needs more than a flag.
const char* Messages::Help() const {
    return m_chinese ? kHelpChinese : kHelpEnglish;
}

}  // namespace brivon::cli
