// The Windows build against emulated gamepads: brivon-update.exe (and the Win32 tests of its HID
// system) under wine, with no simulated HID system in the way. The pads are hidraw nodes of a
// umockdev testbed that this program holds, with the simulated bootloader behind them; wine's HID
// bus driver finds them through libudev, and the dialog reaches them through SetupAPI, the HID
// class driver and overlapped reads and writes, as on a Windows machine. The probe program plays
// the user and says what it checked; the pad's memory afterwards says what was written.
//
// Each variant has a bench of its own (a prefix, a wine server, a display), in which no pad arrives
// after another one has left: wine 8's bus driver, once it has removed a device, sometimes handles
// no further arrival at all when the machine is busy (its own removal never completes; the exe
// of before the pending read meets it alike), which a bench shared across a removal would turn
// into a failure of whatever case came next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/umockdev/PadChecks.h"
#include "tests/winepad/BenchPads.h"
#include "tests/winepad/WineBench.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::winepad {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The longest one probe run may take: a whole update under wine with its start.
constexpr auto kProbeLimit = seconds(120);

// What the probe's firmware file holds (SmokeProbe: version 1.37, a 16 KiB pattern image at the
// chip 0x3009's flash base), and the version the pads carry before.
constexpr int kDeviceVersion = 130;
constexpr int kFileVersion = 137;
constexpr size_t kImageSize = 16 * 1024;

const char* const kFlashPad = "flash,chip=0x3009,version=130";
const char* const kPacketPad = "packet,family=0x0105,variant=1,type=1,version=130";

// Answers the probe's requests until one that starts with `until` (returned, unanswered), or the
// end of its output. `act` is given each request first ("plug", "unplug", "shot NAME", "click",
// "progress N"); then the probe is told to go on.
std::optional<std::string> Serve(BenchProcess& probe, const std::string& until,
                                 const std::function<void(const std::string&)>& act = {}) {
    const auto deadline = std::chrono::steady_clock::now() + kProbeLimit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        const std::optional<std::string> line = probe.ReadLine(std::max(left, milliseconds(0)));
        if (!line) return std::nullopt;
        if (!until.empty() && line->rfind(until, 0) == 0) return line;
        const bool request = *line == "plug" || *line == "unplug" || *line == "click" ||
                             line->rfind("shot ", 0) == 0 || line->rfind("progress ", 0) == 0;
        if (!request) continue;
        if (act) act(*line);
        probe.WriteLine("go");
    }
}

// Serves the probe to its end; its exit status.
int Finish(BenchProcess& probe, const std::function<void(const std::string&)>& act = {}) {
    Serve(probe, std::string(), act);
    return probe.Wait(seconds(30));
}

// The dialog's process (the wine desktop it runs in) ends once the probe has closed it.
void ExpectDialogEnded(BenchProcess& dialog) {
    EXPECT_EQ(dialog.Wait(seconds(30)), 0) << dialog.Describe();
}

// The pad holds the probe's image and the file's version.
void ExpectProbeImageHeld(const umock::EmulatedPad& pad) {
    ExpectImageHeld(pad, fwgen::PatternImage(kImageSize), kFileVersion);
}

std::vector<std::string> UpdateArguments(const std::string& family) {
    return {"--wait-seconds",
            "60",
            "--update",
            family,
            "--close",
            "--device-version",
            std::to_string(kDeviceVersion),
            "--file-version",
            std::to_string(kFileVersion)};
}

// The dialog in a wine desktop of its own and the probe that updates a pad of `family` through it,
// with the probe's `extra` arguments.
struct DialogUpdate {
    std::unique_ptr<BenchProcess> dialog;
    std::unique_ptr<BenchProcess> probe;
};

DialogUpdate StartDialogUpdate(WineBench& bench, const std::string& desktop, const std::string& language,
                               const std::string& family, const std::vector<std::string>& extra = {}) {
    DialogUpdate run;
    run.dialog = bench.StartDialog(desktop, language);
    std::vector<std::string> args = UpdateArguments(family);
    args.insert(args.end(), extra.begin(), extra.end());
    run.probe = bench.StartProbe(desktop, language, args);
    return run;
}

TEST(WineDialog, WholeUpdateOfEachFamilyInBothLanguages) {
    struct Case {
        const char* family;
        const char* language;
        const char* device;
    } const cases[] = {
        {"flash", "en", kFlashPad},
        {"flash", "zh", kFlashPad},
        {"packet", "en", kPacketPad},
        {"packet", "zh", kPacketPad},
    };
    for (const Case& c : cases) {
        const std::string desktop = std::string("update-") + c.family + "-" + c.language;
        SCOPED_TRACE(desktop);
        const std::unique_ptr<WineBench> bench = NewBench(true);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = PlugPad(*bench, c.device, 90);
        const DialogUpdate run = StartDialogUpdate(*bench, desktop, c.language, c.family);
        EXPECT_EQ(Finish(*run.probe), 0) << run.probe->Describe() << run.dialog->Describe();
        ExpectDialogEnded(*run.dialog);
        ExpectProbeImageHeld(pad);
    }
}

// Pads at the pace real ones keep (answers 25 ms late, an erase of 1.5 s), on the real clock: the
// dialog's worker reads through the Win32 path, where a late answer lands in the read kept pending
// across calls, and the read-back still compares every byte.
TEST(WineDialog, SlowPadIsUpdatedAndReadBackOnTheRealClock) {
    constexpr int kImageKib = 2;
    struct Case {
        const char* family;
        const char* device;
    } const cases[] = {
        {"flash", "flash,chip=0x3009,version=130,latency-us=25000,erase-ms=1500"},
        {"packet", "packet,family=0x0105,variant=1,type=1,version=130,latency-us=25000"},
    };
    for (const Case& c : cases) {
        const std::string desktop = std::string("slow-") + c.family;
        SCOPED_TRACE(desktop);
        const std::unique_ptr<WineBench> bench = NewBench(true);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = PlugPad(*bench, c.device, 95);
        const DialogUpdate run =
            StartDialogUpdate(*bench, desktop, "en", c.family, {"--image-kib", std::to_string(kImageKib)});
        EXPECT_EQ(Finish(*run.probe), 0) << run.probe->Describe() << run.dialog->Describe();
        ExpectDialogEnded(*run.dialog);
        ExpectImageHeld(pad, fwgen::PatternImage(kImageKib * 1024), kFileVersion);
    }
}

// Arrival and removal reach the dialog as device notices (RegisterDeviceNotification): the button
// and the title follow the pad. Once each: an arrival after a removal is wine's gamble (above).
TEST(WineDialog, ArrivalAndRemovalAreFollowedThroughDeviceNotices) {
    struct Case {
        const char* device;
        int version;
    } const cases[] = {
        {"flash,chip=0x3009,version=310", 310},
        {"packet,family=0x0105,variant=1,type=1,version=0x0002013A", 0x0002013A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::unique_ptr<WineBench> bench = NewBench(true);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = bench->AddPad(c.device, 94);
        std::unique_ptr<BenchProcess> dialog = bench->StartDialog("notices", "en");
        std::unique_ptr<BenchProcess> probe =
            bench->StartProbe("notices", "en",
                              {"--wait-seconds", "30", "--follow-plugging", "--device-version",
                               std::to_string(c.version), "--rounds", "1", "--close"});
        const int status = Finish(*probe, [&](const std::string& request) { FollowRequest(pad, request); });
        EXPECT_EQ(status, 0) << probe->Describe() << dialog->Describe();
        ExpectDialogEnded(*dialog);
    }
}

// A pad that leaves part way through the update (it takes a report and is gone, its node failing
// every read and write) and is pulled out: the failure box, soon. The bound is the engine's own for
// a pad unplugged mid-image (1 s) with room for wine, and far below the silent pad's time-outs that
// would show it waiting instead.
TEST(WineDialog, PadThatLeavesMidUpdateEndsWithTheFailureBoxWithinTheBound) {
    constexpr int kBoundMs = 3000;
    struct Case {
        const char* family;
        const char* device;
    } const cases[] = {
        {"flash", "flash,chip=0x3009,version=130,unplug-after=60"},
        {"packet", "packet,family=0x0105,variant=1,type=1,version=130,unplug-after=40"},
    };
    for (const Case& c : cases) {
        const std::string desktop = std::string("leaves-") + c.family;
        SCOPED_TRACE(desktop);
        const std::unique_ptr<WineBench> bench = NewBench(true);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = PlugPad(*bench, c.device, 96);
        const DialogUpdate run = StartDialogUpdate(*bench, desktop, "en", c.family,
                                                   {"--fails-within-ms", std::to_string(kBoundMs)});
        {
            const UnplugOnceLeft leaving(pad);
            EXPECT_EQ(Finish(*run.probe), 0) << run.probe->Describe() << run.dialog->Describe();
        }
        ExpectDialogEnded(*run.dialog);
        EXPECT_TRUE(bench->WaitForHid(VidPid(pad), false, kFollowLimit)) << "wine still offers the pad";
    }
}

// Two updaters, each its own wine process, on one pad: while the first updates it, the second is
// told another updater has it (the named mutex per device path), and the first ends as it would
// alone, the pad holding its image.
TEST(WineDialog, ASecondUpdaterOnThePadIsToldItIsBusy) {
    const std::unique_ptr<WineBench> bench = NewBench(true);
    if (bench == nullptr) return;
    umock::EmulatedPad& pad = PlugPad(*bench, kFlashPad, 98);
    std::unique_ptr<BenchProcess> firstDialog = bench->StartDialog("busy-first", "en");
    std::unique_ptr<BenchProcess> secondDialog = bench->StartDialog("busy-second", "en");
    std::unique_ptr<BenchProcess> second =
        bench->StartProbe("busy-second", "en", {"--wait-seconds", "60", "--expect-busy", "--close"});
    // The second one's dialog is up and about to be clicked.
    ASSERT_TRUE(Serve(*second, "click")) << second->Describe() << secondDialog->Describe();
    std::vector<std::string> args = UpdateArguments("flash");
    args.insert(args.end(), {"--mark-progress", "5"});
    std::unique_ptr<BenchProcess> first = bench->StartProbe("busy-first", "en", args);
    // The first one is writing the image: the second one clicks meanwhile.
    ASSERT_TRUE(Serve(*first, "progress ")) << first->Describe() << firstDialog->Describe();
    second->WriteLine("go");
    EXPECT_EQ(Finish(*second), 0) << second->Describe() << secondDialog->Describe();
    first->WriteLine("go");
    EXPECT_EQ(Finish(*first), 0) << first->Describe() << firstDialog->Describe();
    ExpectDialogEnded(*firstDialog);
    ExpectDialogEnded(*secondDialog);
    ExpectProbeImageHeld(pad);
}

// A pad whose node the user may not open (mode 0000; this bench's wine runs without root's power
// to open it anyway). wine's bus driver cannot open it either, and so offers no HID device for it
// at all: Windows programs never learn of it, and the dialog starts as with no pad (no box: on
// Windows a pad that is listed but cannot be opened is named, which wine cannot show).
TEST(WineDialog, PadThatCannotBeOpenedIsNotOfferedByWine) {
    const std::unique_ptr<WineBench> bench = NewBench(true);
    if (bench == nullptr) return;
    umock::EmulatedPad& denied = bench->AddPad("flash,chip=0x3009,version=300,denied", 99);
    denied.Plug();
    // A pad plugged after it: once wine offers that one, it has handled the first one's arrival.
    umock::EmulatedPad& witness = PlugPad(*bench, kPacketPad, 100);
    for (const std::string& line : bench->ListHid()) {
        EXPECT_EQ(line.find(VidPid(denied)), std::string::npos) << line;  // by its ids
        EXPECT_EQ(line.find("&bv99&"), std::string::npos) << line;        // by its serial
    }
    witness.Unplug();
    ASSERT_TRUE(bench->WaitForHid(VidPid(witness), false, kFollowLimit)) << "wine still offers the witness";
    std::unique_ptr<BenchProcess> dialog = bench->StartDialog("denied", "en");
    // The probe checks the start with no supported pad; a second one closes the dialog.
    std::unique_ptr<BenchProcess> start = bench->StartProbe("denied", "en", {"--wait-seconds", "30"});
    EXPECT_EQ(Finish(*start), 0) << start->Describe() << dialog->Describe();
    std::unique_ptr<BenchProcess> close =
        bench->StartProbe("denied", "en", {"--wait-seconds", "30", "--close"});
    EXPECT_EQ(Finish(*close), 0) << close->Describe() << dialog->Describe();
    ExpectDialogEnded(*dialog);
}

// The Win32 tests (tests/win/emulated_pad_test.cpp) with `gtestArgs`, told which pad is theirs.
std::unique_ptr<BenchProcess> StartWin32PadTests(WineBench& bench, const umock::EmulatedPad& pad,
                                                 std::vector<std::string> gtestArgs) {
    gtestArgs.insert(gtestArgs.begin(), bench.Programs().winTests);
    return bench.StartWine(gtestArgs, {"BRIVON_EMULATED_PAD=" + VidPid(pad)});
}

// The Win32 HID system's own cases against a pad (tests/win/emulated_pad_test.cpp), in a bench
// without a display.
TEST(WineHid, Win32HidSystemAgainstAnEmulatedPad) {
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return;
    umock::EmulatedPad& pad = PlugPad(*bench, kFlashPad, 90);
    std::unique_ptr<BenchProcess> tests =
        StartWin32PadTests(*bench, pad, {"--gtest_filter=Win32EmulatedPad.*"});
    const int status = Finish(*tests, [&](const std::string& request) { FollowRequest(pad, request); });
    EXPECT_EQ(status, 0) << tests->Describe();
    // They ran: the pad was named to them, so none was skipped.
    EXPECT_NE(tests->Output().find("[  PASSED  ]"), std::string::npos) << tests->Describe();
    EXPECT_EQ(tests->Output().find("[  SKIPPED ]"), std::string::npos) << tests->Describe();
}

// Not a check: the pace of the Win32 path under wine against the emulated pad, for
// docs/performance.md (scripts/wine-pad-pace.sh runs it and prints the lines that start "pace:").
// A dialog flash update of 16 KiB with its read-back, three times on benches of their own, then
// the report path's own figures from the Win32 tests.
TEST(WinePace, DISABLED_DialogFlashUpdateAndReportPath) {
    for (int run = 0; run < 3; ++run) {
        const std::unique_ptr<WineBench> bench = NewBench(true);
        if (bench == nullptr) return;
        umock::EmulatedPad& pad = PlugPad(*bench, kFlashPad, 90);
        const std::string desktop = "pace-" + std::to_string(run);
        const DialogUpdate update = StartDialogUpdate(*bench, desktop, "en", "flash");
        BenchProcess& probe = *update.probe;
        EXPECT_EQ(Finish(probe), 0) << probe.Describe();
        EXPECT_EQ(update.dialog->Wait(seconds(30)), 0);
        const std::string marker = "update: completion box ";
        const size_t at = probe.Output().find(marker);
        ASSERT_NE(at, std::string::npos) << probe.Describe();
        const long ms = std::strtol(probe.Output().c_str() + at + marker.size(), nullptr, 10);
        const int64_t reports = pad.ReportsTaken();
        std::printf(
            "pace: dialog flash update, 16 KiB with read-back: %ld ms from the confirmation to the "
            "completion box; %lld reports taken by the pad (the dialog's start included), %.2f ms each\n",
            ms, static_cast<long long>(reports), static_cast<double>(ms) / static_cast<double>(reports));
    }
    const std::unique_ptr<WineBench> bench = NewBench(false);
    if (bench == nullptr) return;
    umock::EmulatedPad& pad = PlugPad(*bench, kFlashPad, 90);
    std::unique_ptr<BenchProcess> tests = StartWin32PadTests(
        *bench, pad, {"--gtest_also_run_disabled_tests", "--gtest_filter=Win32EmulatedPad.DISABLED_*"});
    EXPECT_EQ(Finish(*tests), 0) << tests->Describe();
    std::istringstream lines(tests->Output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("pace: ", 0) == 0) std::printf("%s\n", line.c_str());
    }
}

}  // namespace
}  // namespace brivon::winepad
