// The command-line tool with more than one pad to choose from, with the confirmation's rules for
// downgrades and reinstalls, the progress and waits it shows, the reasons it gives for a refusal,
// and its own sentences under a Chinese locale.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

size_t WritesIn(const std::string& transcript) {
    size_t n = 0;
    for (const std::string& line : Lines(ReadFile(transcript))) n += Has(line, "\"dir\":\"out\"") ? 1 : 0;
    return n;
}

// ---- --device ----

TEST(CliDevice, ChoosesOneOfSeveralPadsByItsPath) {
    TempDir dir;
    const std::vector<std::string> pads = {"--simulate", "flash,version=300", "--simulate",
                                           "packet,version=0x0002013A"};
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;
        const char* err;
    } const cases[] = {
        {{"list"}, 0, "sim:gamepad-flash-1 3a7e:3208 flash\nsim:gamepad-packet-2 3a7e:5750 packet\n", ""},
        {{"version"}, 0, "Brivon Update v2.30(GamePad V3.00)\n", ""},  // the first one found
        {{"--device", "sim:gamepad-packet-2", "version"},
         0,
         "Brivon Update v2.30(GamePad V3.14 beta2)\n",
         ""},
        {{"--device=sim:gamepad-flash-1", "version"}, 0, "Brivon Update v2.30(GamePad V3.00)\n", ""},
        {{"--device", "sim:gamepad-flash", "version"},
         3,
         "",
         "brivon-update-cli: no supported gamepad at sim:gamepad-flash (list shows the paths)\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = pads;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(dir, args);
        EXPECT_EQ(r.status, c.status) << Describe(r);
        EXPECT_EQ(r.out, c.out) << Describe(r);
        EXPECT_EQ(r.err, c.err) << Describe(r);
    }
    // One pad that cannot be opened, chosen: its fix, not "no gamepad".
    const RunResult denied = RunCli(dir, {"--simulate", "flash", "--simulate", "packet,denied", "--device",
                                          "sim:gamepad-packet-2", "version"});
    EXPECT_EQ(denied.status, 3) << Describe(denied);
    EXPECT_TRUE(
        Has(denied.err, "the gamepad sim:gamepad-packet-2 (3a7e:5750) was found but cannot be opened"))
        << Describe(denied);
}

// --wait with --device waits for that pad, not for any.
TEST(CliDevice, WaitWaitsForTheNamedPad) {
    TempDir dir;
    const RunResult r = RunCli(dir, {"--simulate", "flash,version=300", "--simulate",
                                     "packet,version=0x0002013A,present-after-ms=2000", "--device",
                                     "sim:gamepad-packet-2", "--wait", "5", "version"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Brivon Update v2.30(GamePad V3.14 beta2)\n") << Describe(r);
    // Not there in time: no supported gamepad at that path.
    const RunResult late = RunCli(dir, {"--simulate", "flash", "--simulate", "packet,present-after-ms=9000",
                                        "--device", "sim:gamepad-packet-2", "--wait", "5", "version"});
    EXPECT_EQ(late.status, 3) << Describe(late);
}

// ---- a packet device that does not answer as a gamepad ----

// The packet pads' ids are generic: a device that never answers the version query is sent
// nothing else, no update request and no retries of one.
TEST(CliNotAGamepad, ADeviceThatNeverAnsweredGetsOnlyTheVersionQuery) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(310, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string transcript = dir.File("t.jsonl");
    const RunResult r =
        RunCli(dir, {"--simulate", "packet,silent", "--yes", "--transcript", transcript, "update", fw});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Has(r.err,
                    "brivon-update-cli: the device sim:gamepad-packet (3a7e:5750) is not answering as a "
                    "gamepad: it did not answer the version query, so no update is sent to it"))
        << Describe(r);
    EXPECT_FALSE(Has(r.out, "Firmware update failure")) << Describe(r);
    // The version request, and a retry after each of its reads that found nothing.
    std::vector<std::string> types;
    for (const std::string& line : Lines(ReadFile(transcript))) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        if (entry["dir"] == "out") types.push_back(entry["report"].get<std::string>().substr(6, 2));
    }
    EXPECT_EQ(types, (std::vector<std::string>{"16", "1d", "1d", "1d", "1d", "1d"}));
    // A pad that answers is updated as ever.
    const RunResult pad = RunCli(dir, {"--simulate", "packet,version=300", "--yes", "update", fw});
    EXPECT_EQ(pad.status, 0) << Describe(pad);
    // In Chinese too.
    const RunResult zh =
        RunCli(dir, {"--simulate", "packet,silent", "--yes", "update", fw}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(Has(zh.err, "设备 sim:gamepad-packet（3a7e:5750）没有作为手柄应答")) << Describe(zh);
}

// ---- update --all ----

TEST(CliAll, EveryPadEndsWithItsOwnResultAndOnlyAllUpgradedIsSuccess) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string transcript = dir.File("t.jsonl");
    // One pad falls silent after its version read, the other is upgraded.
    const RunResult mixed =
        RunCli(dir, {"--simulate", "flash,version=130", "--simulate", "packet,version=130,silent-after=1",
                     "--yes", "--all", "update", fw});
    EXPECT_EQ(mixed.status, 1) << Describe(mixed);
    EXPECT_TRUE(Has(mixed.out, "sim:gamepad-flash-1: Firmware upgraded!\n")) << Describe(mixed);
    EXPECT_TRUE(Has(mixed.out, "sim:gamepad-packet-2: Firmware update failure\n")) << Describe(mixed);
    EXPECT_TRUE(Has(mixed.out, "\n1 of 2 gamepads upgraded\n")) << Describe(mixed);
    EXPECT_TRUE(Has(
        mixed.err, "brivon-update-cli: sim:gamepad-packet-2: update failed: the gamepad stopped answering\n"))
        << Describe(mixed);
    EXPECT_TRUE(
        Has(mixed.err, "sim:gamepad-packet-2: waiting for the gamepad to answer the update request (1 s)\n"))
        << Describe(mixed);

    // In JSON: a result per pad, naming it, then the result of the run.
    const RunResult json = RunCli(dir, {"--json", "--simulate", "flash,version=130", "--simulate",
                                        "packet,version=130,silent-after=1", "--yes", "--all", "update", fw});
    EXPECT_EQ(json.status, 1) << Describe(json);
    std::map<std::string, std::string> outcomes;
    nlohmann::json last;
    for (const std::string& line : Lines(json.out)) {
        last = nlohmann::json::parse(line);
        if (last["event"] == "result" && last.contains("device")) outcomes[last["device"]] = last["outcome"];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"sim:gamepad-flash-1", "upgraded"},
                                                            {"sim:gamepad-packet-2", "failed"}}));
    EXPECT_EQ(last,
              nlohmann::json::parse(
                  R"({"event":"result","outcome":"failed","reason":"1 of 2 gamepads upgraded","exit":1})"));

    // No --yes and no terminal: nobody confirms, nothing is written past the version reads.
    const RunResult declined =
        RunCli(dir, {"--simulate", "flash,version=130", "--simulate", "packet,version=130", "--all",
                     "--transcript", transcript, "update", fw});
    EXPECT_EQ(declined.status, 1) << Describe(declined);
    EXPECT_TRUE(Has(declined.out, "\n0 of 2 gamepads upgraded\n")) << Describe(declined);
    EXPECT_EQ(WritesIn(transcript), 3u) << "the flash pad's chip id and version, the packet pad's version";
}

// A bench script must never believe every pad was updated: one that cannot be opened, or that
// does not answer as a gamepad, is named, counted and fails the run.
TEST(CliAll, EveryPadPresentIsCountedThoseLeftAsideWithTheirReason) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(310, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    struct Case {
        const char* second;
        const char* said;
        const char* outcome;
        int exit;
    } const cases[] = {
        {"flash,denied",
         "the gamepad sim:gamepad-flash-2 (3a7e:3208) was found but cannot be opened: ", "no-device", 3},
        {"packet,silent", "the device sim:gamepad-packet-2 (3a7e:5750) is not answering as a gamepad",
         "refused", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        const std::vector<std::string> pads = {
            "--simulate", "flash,version=300", "--simulate", c.second, "--yes", "--all"};
        std::vector<std::string> args = pads;
        args.insert(args.end(), {"update", fw});
        const RunResult r = RunCli(dir, args);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_TRUE(Has(r.out, "sim:gamepad-flash-1: Firmware upgraded!\n")) << Describe(r);
        EXPECT_TRUE(Has(r.out, "\n1 of 2 gamepads upgraded\n")) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);

        args.insert(args.begin(), "--json");
        const RunResult json = RunCli(dir, args);
        EXPECT_EQ(json.status, 1) << Describe(json);
        std::map<std::string, nlohmann::json> results;
        nlohmann::json last;
        for (const std::string& line : Lines(json.out)) {
            last = nlohmann::json::parse(line);
            if (last["event"] == "result" && last.contains("device")) results[last["device"]] = last;
        }
        ASSERT_EQ(results.size(), 2u) << Describe(json);
        EXPECT_EQ(results["sim:gamepad-flash-1"]["outcome"], "upgraded");
        const std::string second = Has(c.second, "flash") ? "sim:gamepad-flash-2" : "sim:gamepad-packet-2";
        EXPECT_EQ(results[second]["outcome"], c.outcome) << results[second];
        EXPECT_EQ(results[second]["exit"], c.exit) << results[second];
        EXPECT_TRUE(Has(results[second]["reason"], c.said)) << results[second];
        EXPECT_EQ(
            last,
            nlohmann::json::parse(
                R"({"event":"result","outcome":"failed","reason":"1 of 2 gamepads upgraded","exit":1})"));
    }
}

TEST(CliAll, OneQuestionConfirmsEveryPad) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const TerminalRun run = RunOnTerminal(
        {"--simulate", "flash,version=137", "--simulate", "packet,version=0xFFFFFFFF", "--all", "update", fw},
        "y");
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(
        Has(run.screen,
            "sim:gamepad-flash-1: firmware 1.37 on the pad, 1.37 in the file (the same version as the "
            "firmware on the pad)\r\n"
            "sim:gamepad-packet-2: no firmware on the pad, 1.37 in the file\r\n"
            "Update these 2 gamepads with " +
                fw + "?\r\n[y/N] "))
        << run.screen;
    EXPECT_EQ(run.screen.find("[y/N]"), run.screen.rfind("[y/N]")) << "asked once\n" << run.screen;
    EXPECT_TRUE(Has(run.screen, "2 of 2 gamepads upgraded")) << run.screen;
}

// ---- the confirmation: downgrades and reinstalls ----

TEST(CliConfirm, YesAloneDoesNotConfirmADowngradeOrAReinstall) {
    TempDir dir;
    struct Case {
        uint16_t fileVersion;
        uint16_t fileBeta;
        const char* pad;
        std::vector<std::string> allow;
        int status;
        const char* note;  // the confirmation's second line; "" = none
        const char* err;   // on standard error; "" = nothing
    } const cases[] = {
        {120,
         0,
         "version=130",
         {},
         1,
         "The file's firmware 1.20 is older than the firmware on the pad (1.30).",
         "holds firmware 1.20, older than the firmware on the pad (1.30); --allow-older allows it"},
        {120,
         0,
         "version=130",
         {"--allow-older"},
         0,
         "The file's firmware 1.20 is older than the firmware on the pad (1.30).",
         ""},
        {130,
         0,
         "version=130",
         {},
         1,
         "The file's firmware 1.30 is the same version as the firmware on the pad.",
         "holds firmware 1.30, the same version as the firmware on the pad; --allow-reinstall allows it"},
        {130,
         0,
         "version=130",
         {"--allow-older"},
         1,
         "The file's firmware 1.30 is the same version as the firmware on the pad.",
         "--allow-reinstall allows it"},
        {130,
         0,
         "version=130",
         {"--allow-reinstall"},
         0,
         "The file's firmware 1.30 is the same version as the firmware on the pad.",
         ""},
        // A beta comes before its release, later betas after earlier ones.
        {130,
         2,
         "version=130",
         {},
         1,
         "The file's firmware 1.30 beta2 is older than the firmware on the pad (1.30).",
         "--allow-older allows it"},
        {130, 0, "version=0x00010082", {}, 0, "", ""},
        {130, 3, "version=0x00020082", {}, 0, "", ""},
        // Nothing on the pad to compare with.
        {100, 0, "version=0xFFFFFFFF", {}, 0, "", ""},
    };
    for (const Case& c : cases) {
        const std::string fw = dir.WriteFirmware(
            "fw.dat",
            {fwgen::MakeSection(c.fileVersion, c.fileBeta, 0x08003400, 0, fwgen::PatternImage(64))});
        const std::string transcript = dir.File("t.jsonl");
        std::vector<std::string> args = {"--simulate", std::string("flash,") + c.pad, "--yes", "--transcript",
                                         transcript};
        args.insert(args.end(), c.allow.begin(), c.allow.end());
        args.insert(args.end(), {"update", fw});
        const RunResult r = RunCli(dir, args);
        const std::string what =
            std::string(c.pad) + " " + std::to_string(c.fileVersion) + "\n" + Describe(r);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(Has(r.out, "Firmware upgraded!"), c.status == 0) << what;
        if (*c.note != '\0') {
            EXPECT_TRUE(Has(r.out, std::string("\n") + c.note + "\n")) << what;
        } else {
            EXPECT_FALSE(Has(r.out, "The file's firmware")) << what;
        }
        if (*c.err != '\0') {
            EXPECT_TRUE(Has(r.err, std::string("update refused: ") + fw)) << what;
            EXPECT_TRUE(Has(r.err, c.err)) << what;
        } else {
            EXPECT_EQ(r.err, "0%\n70%\n100%\n0% read back\n70% read back\n100% read back\n") << what;
        }
        if (c.status != 0) {
            EXPECT_EQ(WritesIn(transcript), 2u) << "only the chip id and version reads\n" << what;
        }
    }
}

TEST(CliConfirm, OnATerminalTheQuestionNamesTheDowngradeAndYesConfirmsIt) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(120, 0, 0x08003400, 0, fwgen::PatternImage(64))});
    const TerminalRun run = RunOnTerminal({"--simulate", "packet,version=130", "update", fw}, "y");
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(
        Has(run.screen,
            "New firmware 1.20 and current is 1.30\r\nThe file's firmware 1.20 is older than the firmware on "
            "the pad (1.30).\r\n[y/N] "))
        << run.screen;
    EXPECT_TRUE(Has(run.screen, "Firmware upgraded!")) << run.screen;
}

// ---- progress and waits ----

// The image written, then read back: each has its bar, its rate and its time left; the write's
// last line stays on the screen above the read-back's.
TEST(CliProgress, TheTerminalLineShowsBytesRateAndTimeLeft) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(4600))});
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> lines;  // on the screen, in order
    } const cases[] = {
        {{},
         {"\r[####################                    ]  50%  2300/4600 bytes  44.9 KiB/s  1 s left",
          "] 100%  4600/4600 bytes  44.9 KiB/s  0 s left\r\n",
          "\r[####################                    ]  50%  2300/4600 bytes read back  44.9 KiB/s  1 s "
          "left",
          "] 100%  4600/4600 bytes read back  44.9 KiB/s  0 s left"}},
        {{"LANG=zh_CN.UTF-8"},
         {"\r[####################                    ]  50%  2300/4600 字节  44.9 KiB/秒  剩余 1 秒",
          "] 100%  4600/4600 字节  44.9 KiB/秒  剩余 0 秒\r\n",
          "\r[####################                    ]  50%  已读回 2300/4600 字节  44.9 KiB/秒  剩余 1 秒",
          "] 100%  已读回 4600/4600 字节  44.9 KiB/秒  剩余 0 秒"}},
    };
    for (const Case& c : cases) {
        // 46 bytes per millisecond: 44.9 KiB/s, and the last 2300 bytes take 50 ms.
        const TerminalRun run =
            RunOnTerminal({"--simulate", "flash,version=130,latency-us=1000", "update", fw}, "y", c.env);
        EXPECT_EQ(run.status, 0) << run.screen;
        size_t from = 0;
        for (const std::string& line : c.lines) {
            const size_t at = run.screen.find(line, from);
            EXPECT_NE(at, std::string::npos) << line << "\n" << run.screen;
            if (at != std::string::npos) from = at + line.size();
        }
    }
}

// In a log both families show the same steps: the start, each tenth of the image, the end, though
// a packet pad's first report comes after its second piece and a flash pad's before its first
// chunk. A flash pad's image is read back after it, with the same steps.
TEST(CliProgress, BothFamiliesLogTheSameSteps) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(4096))});
    const std::string steps = "0%\n10%\n20%\n30%\n40%\n50%\n60%\n70%\n80%\n90%\n100%\n";
    const std::string readBack =
        "0% read back\n10% read back\n20% read back\n30% read back\n40% read back\n50% read back\n"
        "60% read back\n70% read back\n80% read back\n90% read back\n100% read back\n";
    struct Case {
        const char* device;
        std::string err;
    } const cases[] = {
        {"flash,version=130", steps + readBack},
        {"packet,version=130", steps},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--simulate", c.device, "--yes", "update", fw});
        EXPECT_EQ(r.status, 0) << c.device << "\n" << Describe(r);
        EXPECT_EQ(r.err, c.err) << c.device << "\n" << Describe(r);
    }
}

TEST(CliProgress, APadSilentForASecondIsSaidToBeWaitedFor) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    struct Case {
        const char* device;
        const char* err;  // the lines on standard error, a log's
    } const cases[] = {
        // A pad that answers at once: only the progress, of the writing and of the read-back.
        {"flash,version=130",
         "0%\n40%\n90%\n100%\n0% read back\n40% read back\n90% read back\n100% read back\n"},
        // A flash pad that answers its version reads and then not the erase: 1 s erase wait, re-sent
        // three times at 200 ms, its answer waited for until 15 s after the first request.
        {"flash,version=130,silent-after=2",
         "waiting for the gamepad to finish erasing (1 s)\n"
         "waiting for the gamepad to finish erasing (5 s)\n"
         "waiting for the gamepad to finish erasing (10 s)\n"
         "waiting for the gamepad to finish erasing (15 s)\n"
         "brivon-update-cli: update failed: the gamepad did not erase its firmware area (address "
         "0x08003400)\n"},
        // A packet pad that answers the version and then nothing: 10 s of silence end the update.
        {"packet,version=130,silent-after=1",
         "waiting for the gamepad to answer the update request (1 s)\n"
         "waiting for the gamepad to answer the update request (5 s)\n"
         "waiting for the gamepad to answer the update request (10 s)\n"
         "brivon-update-cli: update failed: the gamepad stopped answering\n"},
        // Erased and asked for the image, then silent after two pieces.
        {"packet,version=130,silent-after=4",
         "0%\n"
         "60%\n"
         "waiting for the gamepad to take the next piece of the image (1 s)\n"
         "waiting for the gamepad to take the next piece of the image (5 s)\n"
         "waiting for the gamepad to take the next piece of the image (10 s)\n"
         "brivon-update-cli: update failed: the gamepad stopped answering\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--simulate", c.device, "--yes", "update", fw});
        EXPECT_EQ(r.err, c.err) << c.device << "\n" << Describe(r);
    }
    // On a terminal the line counts the seconds in place: a packet pad that takes the confirmed
    // image's announcement and never asks for the image.
    const TerminalRun run =
        RunOnTerminal({"--simulate", "packet,version=130,silent-after=2", "update", fw}, "y");
    EXPECT_EQ(run.status, 1) << run.screen;
    for (const char* seconds : {"(1 s)", "(2 s)", "(9 s)", "(10 s)"}) {
        EXPECT_TRUE(Has(run.screen, std::string("\rwaiting for the gamepad to finish erasing ") + seconds))
            << run.screen;
    }
}

// ---- refusals ----

TEST(CliRefusal, AFileThatIsNoFirmwareIsShownAsInfoReadsIt) {
    TempDir dir;
    const std::string notes = dir.Write("notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    const RunResult r = RunCli(dir, {"--simulate", "flash,version=130", "--yes", "update", notes});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Has(r.out, "The Firmware not recognized!\n")) << Describe(r);
    EXPECT_EQ(
        r.err,
        "brivon-update-cli: update refused: " + notes +
            " is not firmware this gamepad takes; the file as info reads it:\n  " + notes +
            ": 6 bytes, 0 sections\n  problem: section 1 at offset 0: header cut short (6 of 28 bytes)\n")
        << Describe(r);
}

// ---- the tool's own sentences in Chinese ----

TEST(CliChinese, ARunUnderZhCnHasNoEnglishSentence) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string old =
        dir.WriteFirmware("old.dat", {fwgen::MakeSection(120, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string notes = dir.Write("notes.txt", {'n', 'o', 't', 'e', 's', '\n'});
    // Paths, device paths and the command a sentence tells to run stay as they are; the help
    // also keeps its commands, the DEVICE grammar and the metavariables.
    const std::vector<std::string> paths = {
        fw, old, notes, "sim:gamepad-flash", "sim:gamepad-packet", "update FILE"};
    // The capture's words come first: "us" and the product's "USB" are parts of them.
    const std::vector<std::string> help = {
        "BUS:ADDRESS", "Wireshark", "usbmon",    "pcapng",      "pcap",    "Pcap",   "list",
        "version",     "info FILE", "info",      "update FILE", "update",  "FILE",   "PATH",
        "SECONDS",     "DEVICE",    "FAMILY",    "SETTING",     "vid",     "pid",    "flash",
        "packet",      "chip",      "type",      "family",      "variant", "silent", "unplug",
        "after",       "latency",   "us",        "present",     "ms",      "denied", "fail",
        "*.dat",       "erase",     "id",        "late",        "answer",  "drop",   "write",
        "read",        "protected", "/dev/null", "/dev/stdout", "NUL",     "Ctrl-C", "Ctrl-Break"};
    struct Run {
        std::vector<std::string> args;
        std::vector<std::string> kept;
    } const runs[] = {
        {{"--simulate", "flash,version=130", "--yes", "update", fw}, {}},
        {{"--simulate", "packet,version=130,silent-after=4", "--yes", "update", fw}, {}},
        {{"--simulate", "flash,version=130,silent-after=2", "--yes", "update", fw}, {}},
        {{"--simulate", "flash,version=130", "--yes", "update", old}, {}},
        {{"--simulate", "flash,version=130", "update", fw}, {}},
        {{"--simulate", "flash,version=130", "--yes", "update", notes}, {"info"}},
        {{"--simulate", "packet,family=0x0105,variant=1,version=130", "--yes", "--allow-older", "update",
          old},
         {}},
        {{"--simulate", "flash", "--simulate", "packet", "--yes", "--all", "update", fw}, {}},
        {{"--simulate", "flash,silent", "version"}, {}},
        {{"--simulate", "packet,silent", "--yes", "update", fw}, {}},
        {{"--simulate", "packet,version=0xFFFFFFFF", "version"}, {}},
        {{"--simulate", "flash,present-after-ms=10", "list"}, {}},
        {{"info", notes}, {}},
        {{"--frobnicate", "list"}, {}},
        {{"--all", "version"}, {"update --all FILE", "update"}},
        {{"--help"}, help},
        {{"--version"}, {BRIVON_CLI_HID_BACKEND}},
    };
    for (const Run& run : runs) {
        std::vector<std::string> kept = paths;
        kept.insert(kept.end(), run.kept.begin(), run.kept.end());
        const RunResult r = RunCli(dir, run.args, {"LANG=zh_CN.UTF-8"});
        const std::vector<std::string> words = EnglishWords(r.out + r.err, kept);
        EXPECT_TRUE(words.empty()) << words.front() << "\n" << Describe(r);
        EXPECT_FALSE(r.out.empty() && r.err.empty()) << Describe(r);
    }
    // JSON: its keys and names are the schema's; the texts in it are the user's language.
    const RunResult json =
        RunCli(dir, {"--json", "--simulate", "flash,version=130,silent-after=2", "--yes", "update", fw},
               {"LANG=zh_CN.UTF-8"});
    std::string texts = json.err;
    for (const std::string& line : Lines(json.out)) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        for (const char* key : {"text", "reason"}) {
            if (event.contains(key) && event[key].is_string()) texts += event[key].get<std::string>() + "\n";
        }
    }
    EXPECT_TRUE(Has(texts, "正在等待手柄完成擦除（1 秒）")) << texts;
    const std::vector<std::string> jsonWords = EnglishWords(texts, paths);
    EXPECT_TRUE(jsonWords.empty()) << jsonWords.front() << "\n" << texts;

    const TerminalRun run = RunOnTerminal({"--simulate", "flash,version=130,latency-us=1000", "update", old},
                                          "y", {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(run.status, 0) << run.screen;
    const std::vector<std::string> words = EnglishWords(run.screen, paths);
    EXPECT_TRUE(words.empty()) << words.front() << "\n" << run.screen;
    EXPECT_TRUE(Has(run.screen, "字节")) << run.screen;
}

}  // namespace
}  // namespace brivon::test
