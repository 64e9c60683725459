// brivon-update-cli.exe as Windows gives it what the Linux tool gets otherwise: the Win32 HID
// system, the UI language, a console written as UTF-16, paths outside ASCII as UTF-16, the names
// Windows gives its devices, and the console's Ctrl-C and close. The tests the tool shares with
// Linux run beside these (tests/win/CMakeLists.txt), all under wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "cli/Interrupts.h"
#include "cli/InterruptsWin32.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

const std::string kReplayDir = BRIVON_REPLAY_DIR;

std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(text)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The UTF-8 name of `name` in `dir`, whatever characters it holds.
std::string Utf8Path(const std::filesystem::path& dir, const std::string& name) {
    const std::u8string path =
        (dir / std::filesystem::path(std::u8string(name.begin(), name.end()))).u8string();
    return std::string(path.begin(), path.end());
}

std::vector<uint8_t> FirmwareBytes(size_t imageSize) {
    return fwgen::BuildFirmwareFile(
        {fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(imageSize))});
}

// ---- the HID backend ----

TEST(WinCliVersion, NamesTheWin32HidBackend) {
    TempDir dir;
    const RunResult text = RunCli(dir, {"--version"});
    EXPECT_EQ(text.status, 0) << Describe(text);
    EXPECT_EQ(text.out,
              std::string("brivon-update-cli ") + BRIVON_PROJECT_VERSION + " (HID backend: win32-hid)\n");
    const RunResult json = RunCli(dir, {"--json", "--version"});
    const std::vector<nlohmann::json> events = JsonLines(json.out);
    ASSERT_EQ(events.size(), 2u) << Describe(json);
    EXPECT_EQ(events[0]["hid_backend"], "win32-hid");
    EXPECT_EQ(events[1]["outcome"], "done");
}

// Without --simulate the tool asks Windows's HID class (SetupAPI, hid.dll), where wine has no
// gamepad: none is found, also after waiting for one through the device notifications.
TEST(WinCliHid, TheMachinesDevicesAreAskedAndWaitedForThroughWindows) {
    TempDir dir;
    const RunResult list = RunCli(dir, {"list"});
    EXPECT_EQ(list.status, 3) << Describe(list);
    EXPECT_TRUE(Has(list.err, "no supported gamepad found")) << Describe(list);

    const auto before = std::chrono::steady_clock::now();
    const RunResult waited = RunCli(dir, {"--trace", "--wait", "1", "list"});
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(waited.status, 3) << Describe(waited);
    EXPECT_TRUE(Has(waited.err, "waiting up to 1 s for a gamepad to arrive")) << Describe(waited);
    // The notices were registered: the tool did not fall back to looking every 100 ms.
    EXPECT_FALSE(Has(waited.err, "every 100 ms")) << Describe(waited);
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
}

// ---- the same reports as on Linux ----

// The recordings in tests/replay were written by the Linux tool (tests/replay/record.sh) for these
// simulated gamepads: the Windows tool writes the same file for the same DEVICE, byte for byte
// but the times (which an older recording may have otherwise), and replays each recording exactly.
TEST(WinCliTranscript, EqualsTheLinuxToolsReportForReport) {
    TempDir dir;
    struct Case {
        const char* name;
        const char* device;  // as record.sh gives it
    } const cases[] = {
        {"flash-update", "flash,chip=0x3009,version=130,latency-us=250"},
        {"flash-group-update", "flash,chip=0x5111,version=130,latency-us=250"},
        {"packet-update", "packet,family=0x0105,variant=1,type=1,version=130,latency-us=250"},
    };
    const auto withoutTimes = [](const std::string& transcript) {
        std::vector<nlohmann::json> lines = JsonLines(transcript);
        for (nlohmann::json& line : lines) line.erase("t_us");
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string recording = kReplayDir + "/" + c.name + ".jsonl";
        const std::string fw = kReplayDir + "/" + c.name + ".dat";
        const std::string transcript = dir.File("windows.jsonl");
        const RunResult r =
            RunCli(dir, {"--simulate", c.device, "--yes", "--transcript", transcript, "update", fw});
        EXPECT_EQ(r.status, 0) << Describe(r);
        const std::vector<nlohmann::json> written = withoutTimes(ReadFile(transcript));
        const std::vector<nlohmann::json> recorded = withoutTimes(ReadFile(recording));
        ASSERT_FALSE(recorded.empty());
        EXPECT_EQ(written.size(), recorded.size());
        for (size_t i = 0; i < std::min(written.size(), recorded.size()); ++i) {
            EXPECT_EQ(written[i], recorded[i]) << "line " << i + 1;
        }
        const RunResult replay = RunCli(dir, {"--replay", recording, "--yes", "update", fw});
        EXPECT_EQ(replay.status, 0) << Describe(replay);
        EXPECT_FALSE(Has(replay.err, "replay")) << Describe(replay);
    }
}

// A USB capture is written as on Linux (usbmon frames in pcapng, by the tool's own code); this build
// has no libpcap to read one back, and says so.
TEST(WinCliTranscript, ACaptureIsWrittenAndItsReplayRefusedWithTheReason) {
    TempDir dir;
    const std::string capture = dir.File("update.pcapng");
    const std::string fw = kReplayDir + "/flash-update.dat";
    const RunResult r =
        RunCli(dir, {"--simulate", "flash,version=130", "--yes", "--transcript", capture, "update", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(ReadFile(capture).substr(0, 4), std::string("\x0a\x0d\x0d\x0a", 4));
    const RunResult replay = RunCli(dir, {"--replay", capture, "--yes", "update", fw});
    EXPECT_EQ(replay.status, 2) << Describe(replay);
    EXPECT_TRUE(Has(replay.err, "a capture, which this build does not read")) << Describe(replay);
    // Nor does its help offer to replay one.
    const RunResult help = RunCli(dir, {"--help"});
    EXPECT_TRUE(Has(help.out, "(a regular file; this build replays no USB capture)")) << help.out;
    EXPECT_FALSE(Has(help.out, "or a USB capture of one")) << help.out;
}

// ---- languages ----

// The texts follow the user's UI language, as the dialog's do (wine gives a program the one its
// LANG names); the help speaks of Windows's own ways of interrupting and of NUL.
TEST(WinCliLanguage, TheUiLanguageChoosesTheTextsAndTheHelpIsWindowss) {
    TempDir dir;
    struct Case {
        const char* lang;
        const char* title;
    } const cases[] = {
        {"LANG=zh_CN.UTF-8", "Brivon Update v2.40(GamePad V3.10)\n"},
        {"LANG=en_US.UTF-8", "Brivon Update v2.30(GamePad V3.10)\n"},
        {"LANG=de_DE.UTF-8", "Brivon Update v2.30(GamePad V3.10)\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--simulate", "flash,version=310", "version"}, {c.lang});
        EXPECT_EQ(r.status, 0) << c.lang << "\n" << Describe(r);
        EXPECT_EQ(r.out, c.title) << c.lang;
    }
    const RunResult english = RunCli(dir, {"--help"});
    EXPECT_TRUE(Has(english.out,
                    "130, 149, 129, 143\nthe update was interrupted by Ctrl-C, Ctrl-Break, closing the "
                    "console window, or log-off\nor shut-down: the gamepad holds incomplete\n"))
        << english.out;
    EXPECT_TRUE(Has(english.out, "a regular file, NUL (or /dev/null) or /dev/stdout\n")) << english.out;
    EXPECT_FALSE(Has(english.out, "SIGHUP")) << english.out;
    const RunResult chinese = RunCli(dir, {"--help"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(
        Has(chinese.out, "130、149、129、143 更新被 Ctrl-C、Ctrl-Break、关闭控制台窗口、注销或关机打断："))
        << chinese.out;
    // A gamepad that cannot be opened: on Windows no rights are missing, another program holds it.
    const RunResult denied = RunCli(dir, {"--simulate", "flash,denied", "list"});
    EXPECT_EQ(denied.status, 3) << Describe(denied);
    EXPECT_TRUE(Has(denied.err, "Close the other program that has it open")) << Describe(denied);
    EXPECT_FALSE(Has(denied.err, "udev")) << Describe(denied);
    const RunResult deniedZh = RunCli(dir, {"--simulate", "flash,denied", "list"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(Has(deniedZh.err, "请关闭正在使用它的其他程序")) << Describe(deniedZh);
}

// ---- the console, and text written elsewhere ----

// On a console the texts arrive as UTF-16 and show as the characters they are, whatever the
// console's code page; sent to a file they are UTF-8 with "\n" line ends and no byte order mark,
// the same bytes as on Linux.
TEST(WinCliConsole, ChineseShowsOnAConsoleAndIsUtf8InAFile) {
    TempDir dir;
    const std::string fw = dir.Write("fw.dat", FirmwareBytes(90));
    const std::vector<std::string> args = {"--simulate", "flash,version=130", "--yes", "update", fw};
    const std::string expected =
        "Brivon Update v2.40(GamePad V1.30)\n升级新固件 1.37 当前版本为 1.30\n升级成功。\n"
        "手柄上现在是固件 1.37，已从手柄读回并与文件核对\n";
    const RunResult file = RunCli(dir, args, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(file.status, 0) << Describe(file);
    EXPECT_EQ(file.out, expected);

    const TerminalRun console = RunOnConsole(args, "", {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(console.status, 0) << console.screen;
    const std::string& shown = console.screen;
    for (const char* line : {"升级新固件 1.37 当前版本为 1.30", "升级成功。", "已从手柄读回并与文件核对"}) {
        EXPECT_TRUE(Has(shown, line)) << line << "\n" << shown;
    }
    // The progress line is redrawn in place on the console, not logged a tenth at a time.
    EXPECT_TRUE(Has(shown, "] 100%")) << shown;
    EXPECT_FALSE(Has(shown, "\n10%\n")) << shown;
}

// The question is asked on the console and its answer read from the keyboard.
TEST(WinCliConsole, TheConfirmationIsAnsweredOnTheConsole) {
    TempDir dir;
    const std::string fw = dir.Write("fw.dat", FirmwareBytes(100));
    const TerminalRun yes = RunOnTerminal({"--simulate", "flash,version=130", "update", fw}, "y");
    EXPECT_EQ(yes.status, 0) << yes.screen;
    EXPECT_TRUE(Has(yes.screen, "New firmware 1.37 and current is 1.30")) << yes.screen;
    EXPECT_TRUE(Has(yes.screen, "Firmware upgraded!")) << yes.screen;
    const TerminalRun no = RunOnTerminal({"--simulate", "packet,version=130", "update", fw}, "n");
    EXPECT_EQ(no.status, 1) << no.screen;
    EXPECT_TRUE(Has(no.screen, "update declined")) << no.screen;
    // A silent pad's wait counts its seconds on one line drawn again, not a line a second.
    const TerminalRun silent =
        RunOnTerminal({"--simulate", "packet,version=130,silent-after=2", "update", fw}, "y");
    EXPECT_EQ(silent.status, 1) << silent.screen;
    EXPECT_TRUE(Has(silent.screen, "\rwaiting for the gamepad to finish erasing (10 s)")) << silent.screen;
    EXPECT_FALSE(Has(silent.screen, "(1 s)\r\n")) << silent.screen;
}

// ---- paths ----

// Paths outside ASCII (and the ANSI code page) reach the files whole, as typed: the firmware
// file, the transcript, the recording replayed, and the folder they are in; the messages name
// them as they are.
TEST(WinCliPaths, PathsOfAnyScriptReachTheFiles) {
    TempDir dir;
    const std::string folder = Utf8Path(dir.Path(), "固件 ünï");
    ASSERT_TRUE(std::filesystem::create_directory(
        std::filesystem::path(std::u8string(folder.begin(), folder.end()))));
    const std::string fw = folder + "\\新固件-é.dat";
    ASSERT_TRUE(fwgen::WriteBytes(fw, FirmwareBytes(100)));
    const std::string transcript = folder + "\\记录.jsonl";

    const RunResult info = RunCli(dir, {"info", fw});
    EXPECT_EQ(info.status, 0) << Describe(info);
    EXPECT_EQ(Lines(info.out).front(), fw + ": 128 bytes, 1 section") << Describe(info);

    const RunResult update =
        RunCli(dir, {"--simulate", "flash,version=130", "--yes", "--transcript", transcript, "update", fw});
    EXPECT_EQ(update.status, 0) << Describe(update);
    EXPECT_TRUE(Has(update.out, "Firmware upgraded!\n")) << Describe(update);
    const std::vector<nlohmann::json> recorded = JsonLines(ReadFile(transcript));
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.front()["dir"], "device");

    const RunResult replay = RunCli(dir, {"--replay", transcript, "--yes", "update", fw});
    EXPECT_EQ(replay.status, 0) << Describe(replay);

    const std::string missing = folder + "\\没有.dat";
    const RunResult absent = RunCli(dir, {"info", missing});
    EXPECT_EQ(absent.status, 2) << Describe(absent);
    EXPECT_TRUE(Has(absent.err, missing + ": No such file or directory")) << Describe(absent);
    const RunResult json = RunCli(dir, {"--json", "info", fw});
    EXPECT_EQ(JsonLines(json.out).front()["path"], fw) << Describe(json);
}

// ---- what is not a file ----

// The names Windows gives its devices are devices in every folder: a transcript is not written
// to one, a firmware file or a recording not read from one (CON would wait for the keyboard, a
// serial port would be opened), and nothing waits. NUL takes a transcript as /dev/null does.
TEST(WinCliFiles, DevicesAndPipesAreNamedWithoutBeingOpened) {
    TempDir dir;
    const std::string fw = dir.Write("fw.dat", FirmwareBytes(64));
    const std::string where = ": a transcript is written to a regular file, /dev/null or standard output";
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } const cases[] = {
        {{"--simulate", "flash", "--transcript", "CON", "version"},
         "--transcript CON: is a device, not a file" + where},
        {{"--simulate", "flash", "--transcript", "COM1", "version"},
         "--transcript COM1: is a device, not a file"},
        {{"--simulate", "flash", "--transcript", dir.File("aux.txt"), "version"},
         "aux.txt: is a device, not a file"},
        {{"--simulate", "flash", "--transcript", "\\\\.\\pipe\\brivon-test", "version"},
         "\\\\.\\pipe\\brivon-test: is a pipe, not a file"},
        {{"--simulate", "flash", "--transcript", dir.Path().string(), "version"}, ": is a directory"},
        {{"--replay", "CON", "list"}, "--replay CON: is a device, not a file"},
        {{"--replay", "/dev/zero", "list"}, "--replay /dev/zero: is a device, not a file"},
        {{"--simulate", "flash", "--yes", "update", "CONIN$"}, "CONIN$: is not a regular file"},
        {{"info", "nul"}, "nul: is not a regular file"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.said << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);
    }
    for (const char* null : {"NUL", "nul", "\\\\.\\NUL", "/dev/null"}) {
        const RunResult r = RunCli(dir, {"--simulate", "flash,version=300", "--transcript", null, "version"});
        EXPECT_EQ(r.status, 0) << null << "\n" << Describe(r);
        EXPECT_EQ(r.out, "Brivon Update v2.30(GamePad V3.00)\n") << null;
    }
    // The tool's own standard output, by its POSIX name or by the file it is sent to: written
    // through it, both kept in order.
    const RunResult out =
        RunCli(dir, {"--simulate", "flash,version=300", "--transcript", "/dev/stdout", "version"});
    EXPECT_EQ(out.status, 0) << Describe(out);
    EXPECT_EQ(Lines(out.out).size(), 6u) << Describe(out);
    EXPECT_EQ(Lines(out.out).back(), "Brivon Update v2.30(GamePad V3.00)") << Describe(out);
    const RunResult same =
        RunCli(dir, {"--simulate", "flash,version=300", "--transcript", dir.File("stdout.txt"), "version"});
    EXPECT_EQ(same.status, 0) << Describe(same);
    EXPECT_EQ(Lines(same.out).size(), 6u) << Describe(same);
    // The transcript is not the firmware file, by another spelling of its name either.
    std::string upper = fw;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const RunResult clash =
        RunCli(dir, {"--simulate", "flash", "--yes", "--transcript", upper, "update", fw});
    EXPECT_EQ(clash.status, 2) << Describe(clash);
    EXPECT_TRUE(Has(clash.err, "writing the transcript would destroy it")) << Describe(clash);
}

// A program started without standard handles (by a service, or with them closed) runs as with NUL
// there: its writes are not lost output, and a transcript file is not one of them.
TEST(WinCliStreams, WithoutStandardHandlesTheToolRunsAsIntoNul) {
    TempDir dir;
    const std::string transcript = dir.File("t.jsonl");
    const HANDLE process =
        StartProgram(kCli, {"--simulate", "flash,version=300", "--transcript", transcript, "version"}, {},
                     dir.Path(), nullptr, nullptr, nullptr, DETACHED_PROCESS);
    EXPECT_EQ(WaitFor(process), 0);
    const std::vector<nlohmann::json> lines = JsonLines(ReadFile(transcript));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front()["dir"], "device");
    // A transcript into the standard output it has not goes where that output goes.
    const HANDLE toStdout =
        StartProgram(kCli, {"--simulate", "flash,version=300", "--transcript", "/dev/stdout", "version"}, {},
                     dir.Path(), nullptr, nullptr, nullptr, DETACHED_PROCESS);
    EXPECT_EQ(WaitFor(toStdout), 0);
}

// ---- the console's Ctrl-C and close ----

// The tool on a console of its own with its output into files, as a user at a console who also
// keeps a log: the console is where Ctrl-C comes from.
class ConsoleRun {
  public:
    ConsoleRun(const TempDir& dir, const std::vector<std::string>& args)
        : m_out(dir.File("stdout.txt")), m_err(dir.File("stderr.txt")) {
        if (!m_console.Ready()) {
            ADD_FAILURE() << "no pseudo console: " << m_console.Problem();
            return;
        }
        const HANDLE out = InheritableFile(win32::Utf8ToWide(m_out), true);
        const HANDLE err = InheritableFile(win32::Utf8ToWide(m_err), true);
        // The slow pads of these runs answer on the real clock.
        m_process = StartProgram(kCli, args, {"BRIVON_SIM_VIRTUAL_CLOCK=0"}, dir.Path(), m_console.Input(),
                                 out, err, 0);
        CloseHandle(out);
        CloseHandle(err);
    }
    ~ConsoleRun() {
        if (m_process != nullptr) Finish();
    }

    // Waits until standard error (or output) holds `text`; false when the run ended or took too long.
    bool WaitFor(const std::string& text, bool out = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Has(ReadFile(out ? m_out : m_err), text)) return true;
            if (WaitForSingleObject(m_process, 5) == WAIT_OBJECT_0)
                return Has(ReadFile(out ? m_out : m_err), text);
        }
        return false;
    }
    // Ctrl-C on the console, as the user presses it: every program on it gets it (the test ignores it).
    void PressCtrlC() { EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)); }
    int Finish() {
        const int status = test::WaitFor(m_process);
        m_process = nullptr;
        return status;
    }
    std::string Err() const { return ReadFile(m_err); }
    std::string Out() const { return ReadFile(m_out); }

  private:
    PrivateConsole m_console;
    std::string m_out;
    std::string m_err;
    HANDLE m_process = nullptr;
};

TEST(WinCliInterrupts, CtrlCStopsAnUpdateBetweenTwoExchangesAndSaysSo) {
    TempDir dir;
    const std::string fw = dir.Write(
        "fw.dat",
        fwgen::BuildFirmwareFile({fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(40000))}));
    const std::string transcript = dir.File("t.jsonl");
    ConsoleRun run(dir, {"--simulate", "flash,version=130,latency-us=1000", "--yes", "--transcript",
                         transcript, "update", fw});
    ASSERT_TRUE(run.WaitFor("\n20%\n")) << run.Err();
    run.PressCtrlC();
    EXPECT_EQ(run.Finish(), 130) << run.Err();
    EXPECT_FALSE(Has(run.Err(), "100%")) << run.Err();
    EXPECT_TRUE(Has(run.Err(),
                    "update interrupted: the gamepad holds incomplete firmware and must be updated again (it "
                    "stays in boot mode)"))
        << run.Err();
    EXPECT_TRUE(Has(run.Out(), "Firmware update failure")) << run.Out();
    // Stopped between exchanges: the last request was answered.
    const std::vector<nlohmann::json> lines = JsonLines(ReadFile(transcript));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back()["dir"], "in") << lines.back();
}

TEST(WinCliInterrupts, JsonSaysTheUpdateWasInterrupted) {
    TempDir dir;
    const std::string fw = dir.Write(
        "fw.dat",
        fwgen::BuildFirmwareFile({fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(40000))}));
    ConsoleRun run(dir, {"--simulate", "flash,version=130,latency-us=1000", "--json", "--yes", "update", fw});
    ASSERT_TRUE(run.WaitFor("\"percent\":20", true)) << run.Out();
    run.PressCtrlC();
    EXPECT_EQ(run.Finish(), 130) << run.Err();
    const std::vector<nlohmann::json> events = JsonLines(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["outcome"], "interrupted");
    EXPECT_EQ(events.back()["exit"], 130);
}

// Before an update changes the pad, Ctrl-C ends the tool at once, with the same status.
TEST(WinCliInterrupts, OutsideAnUpdateCtrlCEndsTheToolAtOnce) {
    TempDir dir;
    ConsoleRun run(dir, {"--simulate", "flash,present-after-ms=3600000", "--trace", "--wait", "30", "list"});
    ASSERT_TRUE(run.WaitFor("waiting up to 30 s")) << run.Err();
    const auto before = std::chrono::steady_clock::now();
    run.PressCtrlC();
    EXPECT_EQ(run.Finish(), 130) << run.Err();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

// Every console event, as the handler gets it while an update runs: the update is asked to stop,
// and the status is the event's. wine sends Ctrl-C alone (GenerateConsoleCtrlEvent refuses
// Ctrl-Break, and a console that closes ends its programs without a close event), so the others
// are handed to the handler here as Windows hands them.
TEST(WinCliInterrupts, EachConsoleEventStopsTheUpdateWithItsStatus) {
    struct Case {
        unsigned long event;
        int status;
    } const cases[] = {
        {CTRL_C_EVENT, 130},      {CTRL_BREAK_EVENT, 149},    {CTRL_CLOSE_EVENT, 129},
        {CTRL_LOGOFF_EVENT, 143}, {CTRL_SHUTDOWN_EVENT, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        cli::UpdateInterrupts interrupts;
        interrupts.Arm();
        // As Windows calls it, on a thread of its own; after the last three it does not return
        // while the tool ends.
        std::thread(cli::HandleConsoleEvent, c.event).detach();
        bool stopped = false;
        interrupts.Wait(1, [&] {
            stopped = true;
            interrupts.WorkerEnded();
        });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(cli::ExitForSignal(interrupts.Signal()), c.status);
    }
    EXPECT_EQ(cli::SignalOfConsoleEvent(0x1234), 0);
}

}  // namespace
}  // namespace brivon::test
