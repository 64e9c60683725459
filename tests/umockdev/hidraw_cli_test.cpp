// brivon-update-cli on the machine's HID path, without --simulate: hidapi's hidraw library and
// libudev, unmodified, against a gamepad that umockdev emulates. The tool runs as a child process
// that inherits the testbed through the environment (LD_PRELOAD and UMOCKDEV_DIR), as it would run
// on a desktop; the bootloader behind the emulated node is the simulated one, so each run is
// compared report for report with the same run on the simulated HID system. Real clock throughout:
// small images keep each case short.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "support/TranscriptReports.h"
#include "tests/cli/CliRun.h"
#include "tests/umockdev/EmulatedHidraw.h"
#include "tests/umockdev/PadChecks.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::umock {
namespace {

using test::Describe;
using test::Has;
using test::Lines;
using test::ReadFile;
using test::RunCli;
using test::RunResult;
using test::TempDir;
using test::TranscriptReport;
using test::TranscriptReports;

constexpr auto kRunLimit = test::kRunLimit;

// Started by root, the tool runs without the capabilities that let root open any file whatever its
// mode (setpriv drops them from what it executes), so it meets a node's permissions as a user does.
RunResult RunWithoutAccessOverride(const TempDir& dir, std::vector<std::string> args,
                                   const std::vector<std::string>& env) {
    if (::geteuid() != 0) return RunCli(dir, std::move(args), env);
    args.insert(args.begin(), {"--bounding-set", "-dac_override,-dac_read_search", "--inh-caps",
                               "-dac_override,-dac_read_search", "--", test::kCli});
    return test::RunProgram("/usr/bin/setpriv", dir, std::move(args), env);
}

// Each case gets a testbed of its own; the tool sees it through the environment.
class HidrawCli : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(bed.InMockEnvironment()) << "run with LD_PRELOAD=libumockdev-preload.so.0";
    }
    RunResult RunReal(const std::vector<std::string>& args, bool withoutAccessOverride = false) {
        if (withoutAccessOverride) return RunWithoutAccessOverride(dir, args, bed.ChildEnvironment());
        return RunCli(dir, args, bed.ChildEnvironment());
    }
    // The same command on the simulated HID system (on the virtual clock, as every run of CliRun.h
    // without a real pad: no real waits).
    RunResult RunSimulated(const std::string& description, std::vector<std::string> args) {
        args.insert(args.begin(), {"--simulate", description});
        return RunCli(dir, args);
    }

    struct UpdateRuns {
        RunResult real;
        RunResult simulated;
        std::vector<TranscriptReport> realExchanges;
        std::vector<TranscriptReport> simulatedExchanges;
    };
    // `--yes update fw` with a transcript: through hidapi against the emulated pad (plugged by the
    // caller), then on the simulated HID system with the pad `device` describes.
    UpdateRuns UpdateBothWays(const std::string& device, const std::string& fw) {
        const std::string realTranscript = dir.File("real.jsonl");
        const std::string simTranscript = dir.File("sim.jsonl");
        UpdateRuns runs;
        runs.real = RunReal({"--yes", "--transcript", realTranscript, "update", fw});
        runs.simulated = RunSimulated(device, {"--yes", "--transcript", simTranscript, "update", fw});
        runs.realExchanges = TranscriptReports(ReadFile(realTranscript));
        runs.simulatedExchanges = TranscriptReports(ReadFile(simTranscript));
        return runs;
    }

    Testbed bed;
    TempDir dir;
};

TEST_F(HidrawCli, ListAndVersionOfEachFamily) {
    struct Case {
        const char* device;
        int usages;
        const char* listed;
        const char* version;
    } const cases[] = {
        {"flash,chip=0x3009,version=300", 1, "/dev/hidraw90 3a7e:3208 flash",
         "Brivon Update v2.30(GamePad V3.00)\n"},
        {"packet,family=0x0105,variant=1,type=1,version=0x0002013A", 1, "/dev/hidraw90 3a7e:5750 packet",
         "Brivon Update v2.30(GamePad V3.14 beta2)\n"},
        // hidapi lists an interface once per top-level usage: the tool shows it once.
        {"flash,chip=0x3009,version=310", 2, "/dev/hidraw90 3a7e:3208 flash",
         "Brivon Update v2.30(GamePad V3.10)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EmulatedPad pad(bed, c.device, 90, c.usages);
        pad.Plug();
        const RunResult list = RunReal({"list"});
        EXPECT_EQ(list.status, 0) << Describe(list);
        EXPECT_EQ(Lines(list.out), std::vector<std::string>{c.listed}) << Describe(list);
        const RunResult version = RunReal({"version"});
        EXPECT_EQ(version.status, 0) << Describe(version);
        EXPECT_EQ(version.out, c.version) << Describe(version);
        pad.Unplug();
        // Gone from the bus: nothing to list.
        const RunResult none = RunReal({"list"});
        EXPECT_EQ(none.status, 3) << Describe(none);
        EXPECT_TRUE(Has(none.err, "no supported gamepad found")) << Describe(none);
    }
}

TEST_F(HidrawCli, WaitFollowsTheArrivalThroughTheUdevMonitor) {
    EmulatedPad pad(bed, "flash,chip=0x3009,version=310", 90);
    RunResult waited;
    std::thread tool([&] { waited = RunReal({"--trace", "--wait", "20", "list"}); });
    // The tool says when it begins to wait, its monitor set up; the pad arrives after that.
    const std::string err = dir.File("stderr.txt");
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!Has(ReadFile(err), "waiting up to 20 s for a gamepad to arrive\n") &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pad.Plug();
    tool.join();
    EXPECT_EQ(waited.status, 0) << Describe(waited);
    EXPECT_EQ(waited.out, "/dev/hidraw90 3a7e:3208 flash\n") << Describe(waited);
    // Woken by udev's announcement of the node, not by looking again.
    EXPECT_TRUE(Has(waited.err, "udev: add /dev/hidraw90\n")) << Describe(waited);
}

TEST_F(HidrawCli, UpdateOfEachFamilyExchangesTheReportsOfTheSimulatedRun) {
    struct Case {
        const char* device;
        fwgen::SectionPlan section;
        const char* offer;
        std::vector<std::string> after;  // behind the completion: a flash pad's version read back
    } const cases[] = {
        // A group chip: its version word lies outside the image area, so the image reads back whole.
        {"flash,chip=0x5111,version=130",
         fwgen::MakeSection(137, 0, 0x01018000, 0x5111, fwgen::PatternImage(300, 5)),
         "New firmware 1.37 and current is 1.30",
         {"the gamepad now holds firmware 1.37, read back from it and compared with the file"}},
        {"packet,family=0x0105,variant=1,type=1,version=130",
         fwgen::MakeSection(138, 2, 0x08014000, 0, fwgen::PatternImage(700, 9)),
         "New firmware 1.38 beta2 and current is 1.30",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EmulatedPad pad(bed, c.device, 91);
        pad.Plug();
        const UpdateRuns runs = UpdateBothWays(c.device, dir.WriteFirmware("fw.dat", {c.section}));
        EXPECT_EQ(runs.real.status, 0) << Describe(runs.real);
        std::vector<std::string> lines{"Brivon Update v2.30(GamePad V1.30)", c.offer, "Firmware upgraded!"};
        lines.insert(lines.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(Lines(runs.real.out), lines) << Describe(runs.real);
        ASSERT_EQ(runs.simulated.status, 0) << Describe(runs.simulated);
        EXPECT_GT(runs.realExchanges.size(), 6u);
        EXPECT_EQ(runs.realExchanges, runs.simulatedExchanges);
        // And the pad behind the node holds the image.
        ExpectImageHeld(pad, c.section.image, 137);
    }
}

TEST_F(HidrawCli, PadThatLeavesMidUpdateEndsWithinTheBoundWithTheFailureText) {
    // The bound: the flash erase's settling wait and the row's own bound for a pad unplugged
    // mid-image (1 s each); a packet update ends at once. The slack covers starting the tool on a
    // busy machine, and stays below what tells a pad that left from one read as silent: the
    // silent device's time-outs (10 s for a packet update).
    constexpr std::chrono::milliseconds kSlack{6000};
    struct Case {
        const char* device;
        std::chrono::milliseconds bound;
    } const cases[] = {
        {"flash,chip=0x3009,version=130,unplug-after=5", std::chrono::milliseconds(2000)},
        {"packet,version=130,unplug-after=4", std::chrono::milliseconds(0)},
    };
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(400))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        EmulatedPad pad(bed, c.device, 92);
        pad.Plug();
        const UpdateRuns runs = UpdateBothWays(c.device, fw);
        EXPECT_EQ(runs.real.status, 1) << Describe(runs.real);
        EXPECT_TRUE(Has(runs.real.out, "Firmware update failure\n")) << Describe(runs.real);
        EXPECT_FALSE(Has(runs.real.out, "Firmware upgraded!")) << Describe(runs.real);
        EXPECT_LE(runs.real.took.count(), (c.bound + kSlack).count()) << Describe(runs.real);
        // Up to the moment it left, and after it, the same reports as on the simulated system.
        EXPECT_EQ(runs.simulated.status, 1) << Describe(runs.simulated);
        EXPECT_EQ(runs.realExchanges, runs.simulatedExchanges);
    }
}

// Slow pads on the real clock (SlowPadCases), updated and read back through hidapi.
TEST_F(HidrawCli, SlowPadIsUpdatedAndReadBackOnTheRealClock) {
    for (const SlowPadCase& c : SlowPadCases()) {
        SCOPED_TRACE(c.device);
        EmulatedPad pad(bed, c.device, 94);
        pad.Plug();
        const RunResult run = RunReal({"--yes", "update", dir.WriteFirmware("fw.dat", {c.section})});
        EXPECT_EQ(run.status, 0) << Describe(run);
        EXPECT_TRUE(Has(run.out, "Firmware upgraded!\n")) << Describe(run);
        if (pad.Model().flash != nullptr) {
            EXPECT_TRUE(Has(run.out, "read back from it and compared with the file")) << Describe(run);
        }
        ExpectImageHeld(pad, c.section.image, c.section.header.version);
    }
}

// One updater per pad, across processes: while one tool updates the pad (holding the lock on its
// hidraw node), a second one is told the pad is busy, with status 3, and sends it nothing; once
// the first has ended, the pad is free again.
TEST_F(HidrawCli, ASecondToolOnAPadUnderUpdateIsToldItIsBusy) {
    EmulatedPad pad(bed, "flash,chip=0x3009,version=130", 90);
    pad.Plug();
    const std::string fw = dir.WriteFirmware(
        "fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(150000))});
    const std::string firstErr = dir.File("stderr.txt");
    RunResult first;
    std::thread running([&] { first = RunReal({"--yes", "update", fw}); });
    // The first one is writing the image.
    const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
    while (!Has(ReadFile(firstErr), "10%") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    TempDir secondDir;
    const RunResult second =
        RunCli(secondDir, {"--yes", "--transcript", secondDir.File("t.jsonl"), "update", fw},
               bed.ChildEnvironment());
    TempDir thirdDir;
    const RunResult version = RunCli(thirdDir, {"version"}, bed.ChildEnvironment());
    const bool firstStillRunning = !Has(ReadFile(firstErr), "100%");
    running.join();
    ASSERT_TRUE(firstStillRunning) << "the first update ended before the second tool started: a larger image";
    EXPECT_EQ(second.status, 3) << Describe(second);
    EXPECT_TRUE(Has(second.err, "the gamepad /dev/hidraw90 is busy: another updater is updating it"))
        << Describe(second);
    EXPECT_EQ(ReadFile(secondDir.File("t.jsonl")), "") << "the second tool sent nothing";
    EXPECT_EQ(version.status, 3) << Describe(version);
    EXPECT_TRUE(Has(version.err, "/dev/hidraw90 is busy")) << Describe(version);
    EXPECT_EQ(first.status, 0) << Describe(first);
    EXPECT_TRUE(Has(first.out, "Firmware upgraded!")) << Describe(first);
    // Free again.
    const RunResult again = RunReal({"version"});
    EXPECT_EQ(again.status, 0) << Describe(again);
    EXPECT_EQ(again.out, "Brivon Update v2.30(GamePad V1.37)\n") << Describe(again);
}

TEST_F(HidrawCli, PadThatCannotBeOpenedIsNamedWithTheUdevRule) {
    // Its node has mode 0000. Root may open anything: the tool runs without that power.
    EmulatedPad pad(bed, "flash,chip=0x3009,version=300,denied", 93);
    pad.Plug();
    const RunResult list = RunReal({"list"}, /*withoutAccessOverride=*/true);
    EXPECT_EQ(list.status, 3) << Describe(list);
    // The system's reason, as a simulated pad without access gives it: the path is said once.
    EXPECT_EQ(list.out, "/dev/hidraw93 3a7e:3208 flash (cannot be opened: Permission denied)\n")
        << Describe(list);
    EXPECT_TRUE(Has(list.err,
                    "the gamepad /dev/hidraw93 (3a7e:3208) was found but cannot be opened: Permission "
                    "denied. Give your user access with the udev rule"))
        << Describe(list);
    EXPECT_TRUE(Has(list.err, "70-brivon-update.rules")) << Describe(list);
    EXPECT_TRUE(Has(list.err, "udevadm control --reload")) << Describe(list);

    // An update names it the same way instead of saying that there is no gamepad.
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08014000, 0, fwgen::PatternImage(64))});
    const RunResult update = RunReal({"--yes", "update", fw}, /*withoutAccessOverride=*/true);
    EXPECT_EQ(update.status, 3) << Describe(update);
    EXPECT_TRUE(Has(update.err, "/dev/hidraw93")) << Describe(update);
    EXPECT_TRUE(Has(update.err, "70-brivon-update.rules")) << Describe(update);
    EXPECT_FALSE(Has(update.err, "no supported gamepad found")) << Describe(update);
}

}  // namespace
}  // namespace brivon::umock
