// brivon-update-cli.exe under wine against emulated gamepads, with no simulated HID system in the
// way: SetupAPI, wine's HID class driver and bus driver, a hidraw node of a umockdev testbed and
// the simulated bootloader behind it. What the Windows tool sends is held against what the Linux
// tool sends (hidapi, the same emulated pad in a testbed of its own): the same reports in the same
// order, the same words on standard output, the same exit status.
//
// The Linux tool cannot share the bench: wine's bus driver holds every node of the testbed open and
// reads it, and would take the answers meant for the Linux tool. So each comparison runs the
// Windows tool in a bench, ends the bench, and runs the Linux tool against the same description in
// a testbed of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "flash/FlashProtocol.h"
#include "platform/linux/HidapiHidSystem.h"
#include "support/FlashRequests.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "support/TranscriptReports.h"
#include "tests/umockdev/PadChecks.h"
#include "tests/winepad/BenchPads.h"
#include "tests/winepad/WineBench.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::winepad {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::Describe;
using test::Has;
using test::Lines;
using test::ReadFile;
using test::TempDir;
using test::TranscriptReports;

// The longest one run of a tool may take: an update with its start under wine.
constexpr auto kToolLimit = seconds(120);

// A Linux path as the Windows programs name it: wine shows the machine's / as drive Z:.
std::string WinePath(const std::string& path) {
    return "Z:" + path;
}

std::vector<std::string> English() {
    return WineBench::LanguageEnvironment("en");
}

// brivon-update-cli.exe with `args` under wine on the bench, in `language` ("en" or "zh").
RunResult RunWindowsTool(WineBench& bench, std::vector<std::string> args,
                         const std::string& language = "en") {
    args.insert(args.begin(), bench.Programs().cli);
    return bench.RunWine(args, WineBench::LanguageEnvironment(language), kToolLimit);
}

// The Linux tool with `args`, seeing `bed` (and nothing of wine), in `language`.
RunResult RunLinuxTool(const umock::Testbed& bed, std::vector<std::string> args,
                       const std::string& language) {
    args.insert(args.begin(), WindowsPrograms::FromEnvironment().linuxCli);
    std::vector<std::string> env = bed.ChildEnvironment();
    const std::vector<std::string> locale = WineBench::LanguageEnvironment(language);
    env.insert(env.end(), locale.begin(), locale.end());
    return RunNative(args, NativeEnvironment(env), kToolLimit);
}

// One update of a pad described by `device` with the firmware file `fw`, a transcript in `dir`.
struct ToolUpdate {
    RunResult run;
    std::string transcript;
    int64_t reportsTaken = 0;  // by the pad
};

// Through the Windows tool, in a bench of its own, in `language`; `check` looks at the pad afterwards.
ToolUpdate UpdateThroughWindows(const std::string& device, const std::string& fw, const TempDir& dir,
                                const std::function<void(const umock::EmulatedPad&)>& check,
                                const std::string& language = "en") {
    ToolUpdate update;
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return update;
    umock::EmulatedPad& pad = PlugPad(*bench, device, 91);
    const std::string transcript = dir.File("windows.jsonl");
    update.run = RunWindowsTool(
        *bench, {"--yes", "--transcript", WinePath(transcript), "update", WinePath(fw)}, language);
    update.transcript = ReadFile(transcript);
    update.reportsTaken = pad.ReportsTaken();
    check(pad);
    return update;
}

// Through the Linux tool, in a testbed of its own, in `language`.
ToolUpdate UpdateThroughLinux(const std::string& device, const std::string& fw, const TempDir& dir,
                              const std::function<void(const umock::EmulatedPad&)>& check,
                              const std::string& language = "en") {
    ToolUpdate update;
    umock::Testbed bed;
    umock::EmulatedPad pad(bed, device, 91);
    pad.Plug();
    const std::string transcript = dir.File("linux.jsonl");
    update.run = RunLinuxTool(bed, {"--yes", "--transcript", transcript, "update", fw}, language);
    update.transcript = ReadFile(transcript);
    update.reportsTaken = pad.ReportsTaken();
    check(pad);
    pad.Unplug();
    return update;
}

struct UpdateCase {
    const char* name;
    const char* device;
    fwgen::SectionPlan section;
};

// A plain chip (its version word inside the image), a group chip and a packet pad.
std::vector<UpdateCase> UpdateCases(size_t imageSize) {
    return {
        {"flash", "flash,chip=0x3009,version=130",
         fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(imageSize, 3))},
        {"flash group chip", "flash,chip=0x5111,version=130",
         fwgen::MakeSection(137, 0, 0x01018000, 0x5111, fwgen::PatternImage(imageSize, 5))},
        {"packet", "packet,family=0x0105,variant=1,type=1,version=130",
         fwgen::MakeSection(138, 2, 0x08014000, 0, fwgen::PatternImage(imageSize, 9))},
    };
}

// In English and in Chinese: the Windows tool's words (UTF-8, its output being redirected) are the
// Linux tool's in the same language.
TEST(WineCli, UpdateOfEachFamilyExchangesTheLinuxToolsReports) {
    for (const UpdateCase& c : UpdateCases(3000)) {
        for (const std::string language : {"en", "zh"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + language);
            TempDir dir;
            const std::string fw = dir.WriteFirmware("fw.dat", {c.section});
            const auto holdsImage = [&](const umock::EmulatedPad& pad) {
                ExpectImageHeld(pad, c.section.image, c.section.header.version);
            };
            const ToolUpdate onWindows = UpdateThroughWindows(c.device, fw, dir, holdsImage, language);
            const ToolUpdate onLinux = UpdateThroughLinux(c.device, fw, dir, holdsImage, language);
            EXPECT_EQ(onWindows.run.status, 0) << Describe(onWindows.run);
            ASSERT_EQ(onLinux.run.status, 0) << Describe(onLinux.run);
            // The completion in the run's language.
            EXPECT_EQ(Has(onWindows.run.out, "Firmware upgraded!\n"), language == "en")
                << Describe(onWindows.run);
            EXPECT_EQ(Lines(onWindows.run.out), Lines(onLinux.run.out));
            const auto reports = TranscriptReports(onWindows.transcript);
            EXPECT_GT(reports.size(), 6u);
            EXPECT_EQ(reports, TranscriptReports(onLinux.transcript));
            EXPECT_EQ(onWindows.reportsTaken, onLinux.reportsTaken);
        }
    }
}

// Slow pads on the real clock (SlowPadCases), updated and read back through the Win32 path: there a
// late answer lands in the read kept pending across calls, and must be dropped by the next drain.
TEST(WineCli, SlowPadIsUpdatedAndReadBackOnTheRealClock) {
    for (const umock::SlowPadCase& c : umock::SlowPadCases()) {
        SCOPED_TRACE(c.device);
        TempDir dir;
        const std::string fw = dir.WriteFirmware("fw.dat", {c.section});
        const ToolUpdate update = UpdateThroughWindows(c.device, fw, dir, [&](const umock::EmulatedPad& pad) {
            ExpectImageHeld(pad, c.section.image, c.section.header.version);
        });
        EXPECT_EQ(update.run.status, 0) << Describe(update.run);
        EXPECT_TRUE(Has(update.run.out, "Firmware upgraded!\n")) << Describe(update.run);
        if (c.section.header.chipId != 0) {
            EXPECT_TRUE(Has(update.run.out, "read back from it and compared with the file"))
                << Describe(update.run);
        }
    }
}

TEST(WineCli, ListVersionAndJsonNameThePadByItsWindowsPath) {
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return;
    PlugPad(*bench, "flash,chip=0x3009,version=300", 90);
    const RunResult list = RunWindowsTool(*bench, {"list"});
    EXPECT_EQ(list.status, 0) << Describe(list);
    const std::vector<std::string> listed = Lines(list.out);
    ASSERT_EQ(listed.size(), 1u) << Describe(list);
    // The HID interface's path as SetupAPI gives it, the first interface of the USB device.
    const std::string& line = listed[0];
    EXPECT_EQ(line.rfind("\\\\?\\hid#", 0), 0u) << line;
    EXPECT_TRUE(Has(line, "&mi_00")) << line;
    EXPECT_TRUE(line.ends_with(" 3a7e:3208 flash")) << line;
    const std::string path = line.substr(0, line.find(' '));

    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> parts;  // what the output holds
    } const cases[] = {
        {{"version"}, {"Brivon Update v2.30(GamePad V3.00)\n"}},
        {{"--device", path, "version"}, {"Brivon Update v2.30(GamePad V3.00)\n"}},
        {{"--json", "version"},
         {R"("event":"version",)", R"("word":300,"text":"3.00","valid":true})",
          R"({"event":"result","outcome":"done",)", R"("exit":0})"}},
        {{"--version"}, {"(HID backend: win32-hid)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult run = RunWindowsTool(*bench, c.args);
        EXPECT_EQ(run.status, 0) << Describe(run);
        for (const std::string& part : c.parts)
            EXPECT_TRUE(Has(run.out, part)) << part << "\n" << Describe(run);
    }
}

// --wait is woken by the system's device notice of the pad's arrival, not by looking again.
TEST(WineCli, WaitFollowsTheArrivalThroughDeviceNotices) {
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return;
    umock::EmulatedPad& pad = bench->AddPad("packet,family=0x0105,variant=1,type=1,version=130", 92);
    std::unique_ptr<BenchProcess> tool =
        bench->StartWine({bench->Programs().cli, "--trace", "--wait", "60", "list"}, English());
    const auto deadline = std::chrono::steady_clock::now() + kToolLimit;
    while (!Has(tool->Errors(), "waiting up to 60 s for a gamepad to arrive\n") &&
           std::chrono::steady_clock::now() < deadline && tool->Running()) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    pad.Plug();
    EXPECT_EQ(tool->Wait(kToolLimit), 0) << tool->Describe();
    EXPECT_TRUE(tool->Output().ends_with(" 3a7e:5750 packet\n")) << tool->Describe();
    EXPECT_TRUE(Has(tool->Errors(), "device notice: arrival\n")) << tool->Describe();
    EXPECT_FALSE(Has(tool->Errors(), "every 100 ms")) << tool->Describe();
}

// A pad that leaves part way through (it takes a report and is gone, its node failing every read
// and write) and is pulled out: the failure, soon after it left. The bound is the engine's own for
// a pad unplugged mid-image (1 s) with room for wine, far below the silent pad's time-outs that
// would show the tool waiting instead.
TEST(WineCli, PadThatLeavesMidUpdateFailsWithinTheBound) {
    constexpr milliseconds kBound{3000};
    struct Case {
        const char* device;
        fwgen::SectionPlan section;
    } const cases[] = {
        {"flash,chip=0x3009,version=130,unplug-after=60",
         fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(16 * 1024))},
        {"packet,family=0x0105,variant=1,type=1,version=130,unplug-after=40",
         fwgen::MakeSection(138, 0, 0x08014000, 0, fwgen::PatternImage(16 * 1024))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TempDir dir;
        const std::string fw = dir.WriteFirmware("fw.dat", {c.section});
        const std::unique_ptr<WineBench> bench = NewBench(false);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = PlugPad(*bench, c.device, 96);
        const UnplugOnceLeft leaving(pad);
        std::unique_ptr<BenchProcess> tool =
            bench->StartWine({bench->Programs().cli, "--yes", "update", WinePath(fw)}, English());
        const int status = tool->Wait(kToolLimit);
        const auto ended = std::chrono::steady_clock::now();
        ASSERT_TRUE(pad.HasLeft()) << tool->Describe();
        EXPECT_EQ(status, 1) << tool->Describe();
        EXPECT_TRUE(Has(tool->Output(), "Firmware update failure\n")) << tool->Describe();
        EXPECT_FALSE(Has(tool->Output(), "Firmware upgraded!")) << tool->Describe();
        EXPECT_LE(std::chrono::duration_cast<milliseconds>(ended - leaving.LeftAt()).count(), kBound.count())
            << tool->Describe();
    }
}

// One updater per pad across wine processes (the named mutex per device path): while one tool
// updates the pad, a second one is told the pad is busy, with status 3, and sends it nothing.
TEST(WineCli, ASecondToolOnAPadUnderUpdateIsToldItIsBusy) {
    TempDir dir;
    const fwgen::SectionPlan section =
        fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(150000));
    const std::string fw = dir.WriteFirmware("fw.dat", {section});
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return;
    umock::EmulatedPad& pad = PlugPad(*bench, "flash,chip=0x3009,version=130", 90);
    std::unique_ptr<BenchProcess> first =
        bench->StartWine({bench->Programs().cli, "--yes", "update", WinePath(fw)}, English());
    // The first one is writing the image.
    const auto deadline = std::chrono::steady_clock::now() + kToolLimit;
    while (!Has(first->Errors(), "10%") && std::chrono::steady_clock::now() < deadline && first->Running()) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    const std::string transcript = dir.File("second.jsonl");
    const RunResult second =
        RunWindowsTool(*bench, {"--yes", "--transcript", WinePath(transcript), "update", WinePath(fw)});
    const RunResult version = RunWindowsTool(*bench, {"version"});
    ASSERT_TRUE(first->Running()) << "the first update ended before the second tool did: a larger image\n"
                                  << first->Describe();
    EXPECT_EQ(second.status, 3) << Describe(second);
    EXPECT_TRUE(Has(second.err, " is busy: another updater is updating it")) << Describe(second);
    EXPECT_EQ(ReadFile(transcript), "") << "the second tool sent nothing";
    EXPECT_EQ(version.status, 3) << Describe(version);
    EXPECT_TRUE(Has(version.err, " is busy")) << Describe(version);
    EXPECT_EQ(first->Wait(kToolLimit), 0) << first->Describe();
    EXPECT_TRUE(Has(first->Output(), "Firmware upgraded!\n")) << first->Describe();
    ExpectImageHeld(pad, section.image, 137);
}

// ---- pace ----

// The microseconds between the first report sent and the last one answered, from a transcript's
// times.
double ExchangeSpanMs(const std::string& transcript) {
    int64_t first = -1;
    int64_t last = -1;
    for (const std::string& line : Lines(transcript)) {
        const size_t at = line.find("\"t_us\":");
        if (at == std::string::npos || Has(line, "\"dir\":\"device\"")) continue;
        const int64_t t = std::strtoll(line.c_str() + at + 7, nullptr, 10);
        if (first < 0) first = t;
        last = t;
    }
    return first < 0 ? 0.0 : static_cast<double>(last - first) / 1000.0;
}

// The Linux report path's own figures through hidapi (HidapiHidSystem, as the tool uses it) against
// an emulated flash pad: an exchange (a request written, its answer read) and a drain of an empty
// queue (a read with a zero time-out).
void PrintLinuxReportPath() {
    constexpr int kRounds = 200;
    umock::Testbed bed;
    umock::EmulatedPad pad(bed, "flash,chip=0x3009,version=130", 93);
    pad.Plug();
    linuxhid::HidapiHidSystem hid(nullptr);
    const HidHandle handle = hid.Open(pad.Path(), HidAccess::ReadWrite, nullptr);
    ASSERT_NE(handle, kNoHandle);
    const std::array<uint8_t, kHidReportSize> request = test::FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4);
    std::array<uint8_t, kHidReportSize> answer{};
    const auto now = [] { return std::chrono::steady_clock::now(); };
    const auto us = [](auto d) { return std::chrono::duration<double, std::micro>(d).count(); };
    double total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = now();
        hid.WriteReport(handle, request.data());
        hid.ReadReport(handle, answer.data(), 2000);
        total += us(now() - start);
    }
    std::printf("pace: linux report path: exchange, a write and its answer read: %.1f us each (%d)\n",
                total / kRounds, kRounds);
    total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const auto start = now();
        while (hid.ReadReport(handle, answer.data(), 0) == ReadResult::Ok) {
        }
        total += us(now() - start);
    }
    std::printf("pace: linux report path: empty drain, a read with a zero time-out: %.1f us each (%d)\n",
                total / kRounds, kRounds);
    hid.Close(handle);
    pad.Unplug();
}

// Not a check: the two tools side by side for docs/performance.md (scripts/wine-pad-pace.sh runs it
// and prints the lines that start "pace:"). The same 64 KiB update, a flash one with its read-back
// and a packet one, through the Linux tool (hidapi) and the Windows tool under wine against the same
// emulated pad; then the Linux report path's own figures (the Windows ones come from the Win32
// tests, DialogFlashUpdateAndReportPath).
TEST(WinePace, DISABLED_ToolsSideBySide) {
    for (const UpdateCase& c : UpdateCases(64 * 1024)) {
        if (std::string(c.name) == "flash group chip") continue;
        TempDir dir;
        const std::string fw = dir.WriteFirmware("fw.dat", {c.section});
        const auto nothing = [](const umock::EmulatedPad&) {};
        const ToolUpdate onLinux = UpdateThroughLinux(c.device, fw, dir, nothing);
        const ToolUpdate onWindows = UpdateThroughWindows(c.device, fw, dir, nothing);
        EXPECT_EQ(onLinux.run.status, 0) << Describe(onLinux.run);
        EXPECT_EQ(onWindows.run.status, 0) << Describe(onWindows.run);
        const auto reports = TranscriptReports(onLinux.transcript);
        const bool equal = reports == TranscriptReports(onWindows.transcript);
        EXPECT_TRUE(equal) << "the two tools exchanged different reports";
        const size_t sent = test::ReportsSent(reports);
        const double linuxSpan = ExchangeSpanMs(onLinux.transcript);
        const double windowsSpan = ExchangeSpanMs(onWindows.transcript);
        for (const auto& [who, update, span] :
             {std::tuple{"linux", &onLinux, linuxSpan}, std::tuple{"windows", &onWindows, windowsSpan}}) {
            std::printf(
                "pace: %s 64 KiB, %s tool: %zu reports sent; %lld ms from start to end, %.0f ms from the "
                "first report to the last answer, %.2f ms per report sent\n",
                c.name, who, sent, static_cast<long long>(update->run.took.count()), span,
                span / static_cast<double>(sent));
        }
        std::printf(
            "pace: %s 64 KiB: transcripts %s; windows/linux: %.2f (start to end), %.2f (reports)\n", c.name,
            equal ? "equal report for report" : "DIFFER",
            static_cast<double>(onWindows.run.took.count()) / static_cast<double>(onLinux.run.took.count()),
            windowsSpan / linuxSpan);
        std::fflush(stdout);
    }
    PrintLinuxReportPath();
}

}  // namespace
}  // namespace brivon::winepad
