// brivon-update-cli as a user runs it: the built binary, started in a process of its own with
// a clean environment, against the simulated gamepad on the virtual clock, its output and exit
// status checked (CliRun.h runs it).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/Harness.h"
#include "support/TextFiles.h"

namespace brivon::test {
namespace {

const std::string kEnglishInstructionsStart = "1. Press and hold L+R+START to power on";

// ---- list ----

TEST(CliList, NamesEachSupportedGamepadWithItsIdsAndFamily) {
    TempDir dir;
    struct Case {
        const char* device;
        const char* line;
    } const cases[] = {
        {"flash,chip=0x3009,version=300", "sim:gamepad-flash 3a7e:3208 flash"},
        {"packet,family=0x0105,variant=1,type=1,version=137", "sim:gamepad-packet 3a7e:5750 packet"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--simulate", c.device, "list"});
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(Lines(r.out), std::vector<std::string>{c.line}) << Describe(r);
    }
}

TEST(CliList, NoGamepadIsStatusThreeAndAGamepadWithoutAccessIsNamedWithTheFix) {
    TempDir dir;
    const RunResult none = RunCli(dir, {"--simulate", "flash,present-after-ms=1000", "list"});
    EXPECT_EQ(none.status, 3) << Describe(none);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Has(none.err, "no supported gamepad found")) << Describe(none);

    const RunResult denied = RunCli(dir, {"--simulate", "flash,denied", "list"});
    EXPECT_EQ(denied.status, 3) << Describe(denied);
    EXPECT_TRUE(Has(denied.out, "sim:gamepad-flash 3a7e:3208 flash (cannot be opened: Permission denied)"))
        << Describe(denied);
    EXPECT_TRUE(Has(denied.err, "70-brivon-update.rules")) << Describe(denied);
    EXPECT_TRUE(Has(denied.err, "udevadm control --reload")) << Describe(denied);

    // The same fix, not "no gamepad", when an update finds only a gamepad it cannot open.
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(64))});
    const RunResult update = RunCli(dir, {"--simulate", "packet,denied", "--yes", "update", fw});
    EXPECT_EQ(update.status, 3) << Describe(update);
    EXPECT_TRUE(Has(update.err, "70-brivon-update.rules")) << Describe(update);
    EXPECT_FALSE(Has(update.err, "no supported gamepad found")) << Describe(update);

    // --wait: a gamepad that arrives within the time is found.
    const RunResult waited =
        RunCli(dir, {"--simulate", "flash,present-after-ms=1500", "--wait", "3", "list"});
    EXPECT_EQ(waited.status, 0) << Describe(waited);
    EXPECT_EQ(waited.out, "sim:gamepad-flash 3a7e:3208 flash\n");
}

// ---- version and the UI language ----

TEST(CliVersion, ShowsTheTitleTheDialogGivesTheVersionWord) {
    TempDir dir;
    struct Case {
        const char* device;
        std::vector<std::string> env;
        const char* out;
    } const cases[] = {
        {"flash,chip=0x3009,version=300", {}, "Brivon Update v2.30(GamePad V3.00)\n"},
        {"packet,version=0x0002013A", {}, "Brivon Update v2.30(GamePad V3.14 beta2)\n"},
        {"flash,version=310", {"LANG=zh_CN.UTF-8"}, "Brivon Update v2.40(GamePad V3.10)\n"},
        {"flash,version=310", {"LANG=zh_TW.UTF-8"}, "Brivon Update v2.30(GamePad V3.10)\n"},
        // LC_ALL comes before LANG; LANGUAGE before both unless the locale is C.
        {"flash,version=310",
         {"LANG=zh_CN.UTF-8", "LC_ALL=en_GB.UTF-8"},
         "Brivon Update v2.30(GamePad V3.10)\n"},
        {"flash,version=310", {"LC_MESSAGES=zh_CN.UTF-8"}, "Brivon Update v2.40(GamePad V3.10)\n"},
        {"flash,version=310", {"LANGUAGE=zh_CN:en"}, "Brivon Update v2.40(GamePad V3.10)\n"},
        {"flash,version=310", {"LANG=C", "LANGUAGE=zh_CN"}, "Brivon Update v2.30(GamePad V3.10)\n"},
        // The first entry of LANGUAGE in a language the tool has: there are no German texts.
        {"flash,version=310", {"LANGUAGE=de:zh_CN"}, "Brivon Update v2.40(GamePad V3.10)\n"},
        {"flash,version=310", {"LANG=zh_CN.UTF-8", "LANGUAGE=de:en"}, "Brivon Update v2.30(GamePad V3.10)\n"},
        {"flash,version=310", {"LANG=zh_CN.UTF-8", "LANGUAGE=de"}, "Brivon Update v2.40(GamePad V3.10)\n"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--simulate", c.device, "version"}, c.env);
        EXPECT_EQ(r.status, 0) << c.device << "\n" << Describe(r);
        EXPECT_EQ(r.out, c.out) << c.device << "\n" << Describe(r);
    }
}

TEST(CliVersion, NoValidFirmwareGivesASentenceWithTheFixAndSilenceAClearFailure) {
    TempDir dir;
    // Not the dialog's numbered instructions, which speak of its button: what to run instead.
    const RunResult blank = RunCli(dir, {"--simulate", "packet,version=0xFFFFFFFF", "version"});
    EXPECT_EQ(blank.status, 0) << Describe(blank);
    EXPECT_EQ(
        blank.out,
        "the gamepad sim:gamepad-packet has no firmware: put firmware on it with brivon-update-cli update "
        "FILE\n")
        << Describe(blank);
    EXPECT_FALSE(Has(blank.out, kEnglishInstructionsStart)) << Describe(blank);

    const RunResult chinese =
        RunCli(dir, {"--simulate", "flash,version=0xFFFFFFFF", "version"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(chinese.status, 0) << Describe(chinese);
    EXPECT_EQ(chinese.out, "手柄 sim:gamepad-flash 上没有固件：请用 brivon-update-cli update FILE 写入固件\n")
        << Describe(chinese);

    // A packet device's ids are generic: one that does not answer is named as no gamepad.
    for (const auto& [device, said] :
         {std::pair<const char*, const char*>{"flash,silent", "did not report its firmware version"},
          {"packet,silent", "sim:gamepad-packet (3a7e:5750) is not answering as a gamepad"}}) {
        const RunResult silent = RunCli(dir, {"--simulate", device, "version"});
        EXPECT_EQ(silent.status, 1) << device << "\n" << Describe(silent);
        EXPECT_TRUE(Has(silent.err, said)) << Describe(silent);
    }
    const RunResult none = RunCli(dir, {"--simulate", "packet,present-after-ms=10", "version"});
    EXPECT_EQ(none.status, 3) << Describe(none);
}

// ---- info ----

TEST(CliInfo, ShowsEverySectionOfAGoodFile) {
    TempDir dir;
    const std::string fw = dir.WriteFirmware(
        "two.dat", {fwgen::MakeSection(137, 2, 0x08014000, 0x3009, fwgen::PatternImage(100)),
                    fwgen::MakeSection(502, 0, 0x01018000, 0x5111, fwgen::PatternImage(64))});
    const RunResult r = RunCli(dir, {"info", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                fw + ": 220 bytes, 2 sections",
                                "section 1: offset 0, version 1.37, beta 2, start address 0x08014000, image "
                                "size 100, chip id 0x3009",
                                "section 2: offset 128, version 5.02, beta 0, start address 0x01018000, "
                                "image size 64, chip id 0x5111",
                            }))
        << Describe(r);
}

TEST(CliInfo, NamesTheProblemsOfMalformedFiles) {
    TempDir dir;
    const auto one = [](size_t size) {
        return std::vector<fwgen::SectionPlan>{
            fwgen::MakeSection(137, 0, 0x08014000, 0, fwgen::PatternImage(size))};
    };
    std::vector<uint8_t> shortImage = fwgen::BuildFirmwareFile(one(100));
    shortImage.resize(shortImage.size() - 10);
    std::vector<uint8_t> cutHeader = fwgen::BuildFirmwareFile(one(16));
    cutHeader.insert(cutHeader.end(), 10, 0xAB);
    fwgen::SectionPlan empty = fwgen::MakeSection(137, 0, 0x08014000, 0, {});
    fwgen::SectionPlan huge = fwgen::MakeSection(137, 0, 0x08014000, 0, fwgen::PatternImage(16));
    huge.header.imageSize = 0xFFFFFFF0;

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* problem;
    } const cases[] = {
        {"empty.dat", {}, "problem: the file is empty"},
        {"short.dat", shortImage,
         "problem: section 1 at offset 0: image of 100 bytes runs past the end of the file "
         "(10 bytes missing)"},
        {"cut.dat", cutHeader, "problem: section 2 at offset 44: header cut short (10 of 28 bytes)"},
        {"zero.dat", fwgen::BuildFirmwareFile({empty}), "problem: section 1 at offset 0: image size 0"},
        {"huge.dat", fwgen::BuildFirmwareFile({huge}), "runs past the end of the file"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.Write(c.name, c.bytes);
        const RunResult r = RunCli(dir, {"info", path});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.out, c.problem)) << c.name << "\n" << Describe(r);
    }
    // A file that cannot be read is bad usage.
    for (const std::string& path : {dir.File("missing.dat"), dir.Path().string()}) {
        const RunResult r = RunCli(dir, {"info", path});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_TRUE(Has(r.err, path)) << Describe(r);
    }
}

// ---- update ----

// The same update run inside this process on the library, with the confirmation answered OK:
// every report of it, as transcript lines, and the gamepad after it.
struct InProcessRun {
    std::vector<std::string> lines;
    SimPad pad;
};

std::string Line(bool out, const sim::Report& report) {
    return std::string("{\"dir\":\"") + (out ? "out" : "in") + "\",\"report\":\"" +
           Hex(report.data(), report.size()) + "\"}";
}

InProcessRun RunInProcess(const std::string& device, const std::string& firmware) {
    InProcessRun run;
    Harness h(GamepadDescription{device});
    EXPECT_EQ(h.DescriptionError(), "");
    h.Start();
    h.window.ChooseFile(firmware);
    h.ClickAndWait();
    EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    run.pad = h.Pad();
    for (const sim::TranscriptEntry& e : h.Transcript()) {
        std::string line = Line(e.out, e.report);
        line.erase(std::remove(line.begin(), line.end(), ' '), line.end());
        run.lines.push_back(line);
    }
    return run;
}

// The report lines of a transcript as RunInProcess writes them: direction and report only (the
// tool's lines also carry their time and, before a pad's first report, a line naming the pad).
std::vector<std::string> ReportLines(const std::string& transcript) {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(transcript)) {
        const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(entry.is_object()) << line;
        if (!entry.is_object() || entry.value("dir", "") == "device") continue;
        lines.push_back("{\"dir\":\"" + entry.value("dir", "") + "\",\"report\":\"" +
                        entry.value("report", "") + "\"}");
    }
    return lines;
}

TEST(CliUpdate, FlashGamepadUpdatedEndToEndWithItsTranscript) {
    TempDir dir;
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 7);
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x01018000, 0x5111, image)});
    const std::string device = "flash,chip=0x5111,version=130";
    const std::string transcript = dir.File("transcript.jsonl");
    const RunResult r =
        RunCli(dir, {"--simulate", device, "--yes", "--transcript", transcript, "update", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  "Brivon Update v2.30(GamePad V1.30)", "New firmware 1.37 and current is 1.30",
                  "Firmware upgraded!",
                  "the gamepad now holds firmware 1.37, read back from it and compared with the file"}))
        << Describe(r);
    // Percentages on standard error, as it is no terminal: the start, each tenth reached (the
    // chunks end at 46 and 92 %), the end.
    EXPECT_TRUE(Has(r.err, "0%\n40%\n90%\n100%\n")) << Describe(r);

    const InProcessRun expected = RunInProcess(device, fw);
    EXPECT_EQ(expected.pad.flash->ReadMemory(0x01018000, 100), image);
    EXPECT_EQ(expected.pad.flash->ReadWord(0x01017040), 137u);
    const std::vector<std::string> got = ReportLines(ReadFile(transcript));
    EXPECT_EQ(got, expected.lines);
    // And by hand: the chip id request opens it, the image goes in three write-image frames, and
    // the run command closes it.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.front().substr(0, 39), "{\"dir\":\"out\",\"report\":\"0005080000000400");
    size_t imageFrames = 0;
    std::string lastOut;
    for (const std::string& line : got) {
        if (!Has(line, "\"out\"")) continue;
        lastOut = line;
        const std::string hex = line.substr(23, 130);
        if (hex.substr(2, 8) == "05030000") {  // frame type 05, command 3 (write image)
            ++imageFrames;
        }
    }
    EXPECT_EQ(imageFrames, 3u);
    EXPECT_EQ(lastOut.substr(23, 10), "0005070000");  // frame type 05, command 7 (run)
}

TEST(CliUpdate, PacketGamepadUpdatedEndToEndWithItsTranscript) {
    TempDir dir;
    const std::vector<uint8_t> image = fwgen::PatternImage(70, 3);
    const std::string fw = dir.WriteFirmware("fw.dat", {fwgen::MakeSection(138, 2, 0x08014000, 0, image)});
    const std::string device = "packet,family=0x0105,variant=1,type=1,version=130";
    const std::string transcript = dir.File("transcript.jsonl");
    const RunResult r =
        RunCli(dir, {"--simulate", device, "--yes", "--transcript", transcript, "update", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"Brivon Update v2.30(GamePad V1.30)",
                                        "New firmware 1.38 beta2 and current is 1.30", "Firmware upgraded!"}))
        << Describe(r);

    const InProcessRun expected = RunInProcess(device, fw);
    EXPECT_EQ(expected.pad.packet->GetStatus().image, image);
    const std::vector<std::string> got = ReportLines(ReadFile(transcript));
    EXPECT_EQ(got, expected.lines);
    // By hand: the version request, the update request, the start block, three data pieces
    // (32, 32, 6 bytes) and the finish command, in this order among the reports written.
    std::vector<std::string> outs;
    for (const std::string& line : got) {
        if (Has(line, "\"out\"")) outs.push_back(line.substr(23, 130));
    }
    const auto starts = [](const std::string& hex, const std::string& prefix) {
        return hex.rfind(prefix, 0) == 0;
    };
    ASSERT_EQ(outs.size(), 7u);
    EXPECT_TRUE(starts(outs[0], "00050016010004"));
    EXPECT_TRUE(starts(outs[1], "0005001a010000"));
    EXPECT_TRUE(starts(outs[2],
                       "002300161f00011c00"
                       "8a000200"
                       "00400108"
                       "46000000"));
    EXPECT_TRUE(starts(outs[3], "002700162300002000"));
    EXPECT_TRUE(starts(outs[4], "002700162300002000"));
    EXPECT_TRUE(starts(outs[5], "000d00160900000600"));
    EXPECT_TRUE(starts(outs[6], "00050016010002"));
}

TEST(CliUpdate, AllPadsOfBothFamiliesUpdatedAtOnceEachWithItsOwnReports) {
    TempDir dir;
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 7);
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x01018000, 0x5111, image)});
    const std::string flash = "flash,chip=0x5111,version=130";
    const std::string packet = "packet,family=0x0105,variant=1,type=1,version=130";
    const std::string transcript = dir.File("transcript.jsonl");
    const RunResult r = RunCli(dir, {"--simulate", flash, "--simulate", packet, "--yes", "--all",
                                     "--transcript", transcript, "update", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 6u) << Describe(r);
    EXPECT_EQ(out[0], "sim:gamepad-flash-1: firmware 1.30 on the pad, 1.37 in the file");
    EXPECT_EQ(out[1], "sim:gamepad-packet-2: firmware 1.30 on the pad, 1.37 in the file");
    // The two updates run at once: their completions come in either order.
    EXPECT_TRUE(Has(r.out, "\nsim:gamepad-flash-1: Firmware upgraded!\n")) << Describe(r);
    EXPECT_TRUE(Has(r.out, "\nsim:gamepad-packet-2: Firmware upgraded!\n")) << Describe(r);
    EXPECT_TRUE(Has(r.out,
                    "\nsim:gamepad-flash-1: the gamepad now holds firmware 1.37, read back from it and "
                    "compared with the file\n"))
        << Describe(r);
    EXPECT_EQ(out[5], "2 of 2 gamepads upgraded");
    EXPECT_TRUE(Has(r.err, "sim:gamepad-flash-1: 100%")) << Describe(r);
    EXPECT_TRUE(Has(r.err, "sim:gamepad-packet-2: 100%")) << Describe(r);

    // Every report line names its pad; each pad got exactly the reports of its update alone, which
    // leave the image and its version in its memory.
    std::map<std::string, std::string> padOf = {{"sim:gamepad-flash-1", flash},
                                                {"sim:gamepad-packet-2", packet}};
    std::map<std::string, std::string> lines;
    for (const std::string& line : Lines(ReadFile(transcript))) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        ASSERT_TRUE(entry.contains("device")) << line;
        ASSERT_EQ(padOf.count(entry["device"]), 1u) << line;
        lines[entry["device"]] += line + "\n";
    }
    for (const auto& [path, device] : padOf) {
        const InProcessRun expected = RunInProcess(device, fw);
        EXPECT_EQ(ReportLines(lines[path]), expected.lines) << path;
        if (expected.pad.flash) {
            EXPECT_EQ(expected.pad.flash->ReadMemory(0x01018000, 100), image);
            EXPECT_EQ(expected.pad.flash->ReadWord(0x01017040), 137u);
        } else {
            EXPECT_EQ(expected.pad.packet->GetStatus().image, image);
        }
    }
}

TEST(CliUpdate, DeclinedAndRefusedUpdatesEndWithStatusOneAndSendNothing) {
    TempDir dir;
    const std::string fw137 = dir.WriteFirmware(
        "fw137.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(64))});
    const std::string fw136 =
        dir.WriteFirmware("fw136.dat", {fwgen::MakeSection(136, 0, 0x08003400, 0, fwgen::PatternImage(64))});
    const std::string transcript = dir.File("t.jsonl");
    const auto writes = [&] {
        size_t n = 0;
        for (const std::string& line : Lines(ReadFile(transcript))) n += Has(line, "\"out\"") ? 1 : 0;
        return n;
    };

    // No terminal and no --yes: the confirmation is shown and declined.
    const RunResult declined =
        RunCli(dir, {"--simulate", "flash,version=130", "--transcript", transcript, "update", fw137});
    EXPECT_EQ(declined.status, 1) << Describe(declined);
    EXPECT_TRUE(Has(declined.out, "New firmware 1.37 and current is 1.30\n")) << Describe(declined);
    EXPECT_TRUE(Has(declined.err, "--yes")) << Describe(declined);
    EXPECT_TRUE(Has(declined.err, "update declined")) << Describe(declined);
    EXPECT_EQ(writes(), 2u) << "only the chip id and version reads";

    // A packet gamepad of family 0x0105 variant 1 refuses 1.36 without a confirmation.
    const RunResult refused = RunCli(dir, {"--simulate", "packet,family=0x0105,variant=1,version=130",
                                           "--yes", "--transcript", transcript, "update", fw136});
    EXPECT_EQ(refused.status, 1) << Describe(refused);
    EXPECT_FALSE(Has(refused.out, "New firmware")) << Describe(refused);
    EXPECT_TRUE(Has(refused.err, "update refused")) << Describe(refused);
    EXPECT_TRUE(Has(refused.err, "1.36")) << Describe(refused);
    EXPECT_TRUE(Has(refused.err, "1.37")) << Describe(refused);
    EXPECT_EQ(writes(), 2u) << "the version request and the update request, no start block";

    // A group chip and a file without a section for it.
    const RunResult noSection = RunCli(dir, {"--simulate", "flash,chip=0x5111,version=130", "--yes",
                                             "--transcript", transcript, "update", fw137});
    EXPECT_EQ(noSection.status, 1) << Describe(noSection);
    EXPECT_TRUE(Has(noSection.err, "no section for the gamepad's chip 0x5111")) << Describe(noSection);
    EXPECT_EQ(writes(), 2u);

    // A packet gamepad not in boot mode: the product's own message.
    const RunResult notBoot = RunCli(dir, {"--simulate", "packet,type=0", "--yes", "update", fw137});
    EXPECT_EQ(notBoot.status, 1) << Describe(notBoot);
    EXPECT_TRUE(Has(notBoot.out, "Firmware update failure, please handle work in BOOT mode\n"))
        << Describe(notBoot);
}

TEST(CliUpdate, FailuresEndWithAClearMessageAndStatusOneNotAHang) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(200))});
    struct Case {
        const char* device;
        std::vector<std::string> env;
        const char* message;
    } const cases[] = {
        // A pad that never says its chip is of unknown kind: a file made for 0x3009's address is
        // refused before anything is sent.
        {"flash,silent", {}, "The Firmware not recognized!\n"},
        // Chip id and version answered, the erase not: the dialog would stay silent here.
        {"flash,silent-after=2", {}, "Firmware update failure\n"},
        {"flash,silent-after=2", {"LANG=zh_CN.UTF-8"}, "固件更新失败\n"},
        {"flash,unplug-after=5", {}, "Firmware update failure\n"},
        {"packet,fail-after=3", {}, "Firmware update failure\n"},
        {"packet,unplug-after=4", {}, "Firmware update failure\n"},
        {"packet,latency-us=2000,silent-after=5", {}, "Firmware update failure\n"},
    };
    for (const Case& c : cases) {
        // The pads carry 3.00: putting 1.37 on them is a downgrade, which --yes alone refuses.
        const RunResult r =
            RunCli(dir, {"--simulate", c.device, "--yes", "--allow-older", "update", fw}, c.env);
        EXPECT_EQ(r.status, 1) << c.device << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.out, c.message)) << c.device << "\n" << Describe(r);
        EXPECT_FALSE(Has(r.out, "Firmware upgraded!")) << c.device;
    }
}

TEST(CliUpdate, ChineseTextsUnderAChineseLocale) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(90))});
    for (const char* device : {"flash,version=130", "packet,version=130"}) {
        const RunResult r = RunCli(dir, {"--simulate", device, "--yes", "update", fw}, {"LANG=zh_CN.UTF-8"});
        EXPECT_EQ(r.status, 0) << Describe(r);
        std::vector<std::string> lines{"Brivon Update v2.40(GamePad V1.30)",
                                       "升级新固件 1.37 当前版本为 1.30", "升级成功。"};
        // A flash pad's firmware is read back: the tool says what it now holds.
        if (Has(device, "flash")) lines.push_back("手柄上现在是固件 1.37，已从手柄读回并与文件核对");
        EXPECT_EQ(Lines(r.out), lines) << Describe(r);
    }
}

TEST(CliUsage, BadUsageAndUnreadableFilesAreStatusTwo) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(16))});
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{}, "no command given"},
        {{"flash"}, "unknown command 'flash'"},
        {{"--frobnicate", "list"}, "unknown option --frobnicate"},
        {{"update"}, "update needs a firmware file"},
        {{"info", fw, fw}, "unexpected argument"},
        {{"--simulate"}, "--simulate needs a DEVICE value"},
        // A command word after an option that wants a value: the value is what is missing.
        {{"--simulate", "list"}, "--simulate needs a DEVICE value ('list' is a command)"},
        {{"--simulate", "update", "fw.dat"}, "--simulate needs a DEVICE value ('update' is a command)"},
        {{"--wait", "version"}, "--wait needs a SECONDS value ('version' is a command)"},
        {{"--transcript", "info", "--simulate", "flash"},
         "--transcript needs a FILE value ('info' is a command)"},
        {{"--simulate", "flash,chip=0x3009,family=2", "list"},
         "'family' is not a setting of a flash gamepad"},
        {{"--simulate", "flash,version=12x", "version"}, "version=12x"},
        {{"--wait", "soon", "list"}, "--wait soon"},
        {{"--yes=1", "list"}, "--yes takes no value"},
        {{"--version=2"}, "--version takes no value"},
        {{"--simulate", "flash", "--yes", "update", "/nonexistent/fw.dat"}, "/nonexistent/fw.dat"},
        {{"--simulate", "flash", "--transcript", "/nonexistent/dir/t.jsonl", "list"}, "--transcript"},
        {{"--all", "list"}, "--all goes with update: update --all FILE"},
        {{"--all", "--device", "sim:gamepad-flash", "update", fw},
         "--all updates every gamepad and --device one"},
        {{"--simulate", "flash", "--replay", fw, "list"}, "--replay and --simulate"},
        {{"--replay", "/nonexistent/t.jsonl", "list"},
         "--replay /nonexistent/t.jsonl: No such file or directory"},
        {{"--replay=", "list"}, "--replay needs a file name"},
        {{"--device=", "list"}, "--device needs a path"},
        {{"--json=yes", "list"}, "--json takes no value"},
        // One transcript per run: a second one is not silently taken instead of the first.
        {{"--simulate", "flash", "--transcript", "a.jsonl", "--transcript=b.jsonl", "list"},
         "--transcript is given twice (a.jsonl, b.jsonl): give it once"},
        {{"--replay", "a.jsonl", "--replay", "b.jsonl", "list"},
         "--replay is given twice (a.jsonl, b.jsonl): give it once"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2) << c.message << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.err, c.message)) << Describe(r);
    }
    const RunResult help = RunCli(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(Has(help.out, "Usage: brivon-update-cli [options] COMMAND")) << Describe(help);
    // Options may follow the command, and "--opt=value" is the same as "--opt value".
    const RunResult after = RunCli(dir, {"version", "--simulate=flash,version=300"});
    EXPECT_EQ(after.status, 0) << Describe(after);
    EXPECT_EQ(after.out, "Brivon Update v2.30(GamePad V3.00)\n");
    // A file that bears a command's name is still a file when a command follows.
    const RunResult named = RunCli(dir, {"--simulate=flash,version=300", "--transcript", "list", "version"});
    EXPECT_EQ(named.status, 0) << Describe(named);
    EXPECT_EQ(named.out, "Brivon Update v2.30(GamePad V3.00)\n");
    EXPECT_FALSE(ReadFile(dir.File("list")).empty());
}

// A refused --simulate description is said in the user's language, each kind of reason; the
// description's own words stay as written.
TEST(CliUsage, ARefusedDeviceDescriptionIsSaidInTheUsersLanguage) {
    struct Case {
        const char* description;
        const char* english;
        const char* chinese;
        std::vector<std::string> ownWords;  // what stays as the user wrote it
    } const cases[] = {
        {",chip=1",
         "the description must begin with a family: flash or packet",
         "设备描述必须以系列开头：flash 或 packet",
         {}},
        {"gamepad",
         "unknown family 'gamepad': flash or packet",
         "未知的系列“gamepad”，应为 flash 或 packet",
         {"gamepad"}},
        {"flash,", "empty setting (two commas in a row, or a comma at the end)", "有一项设置是空的", {}},
        {"flash,speed=3", "unknown setting 'speed'", "未知的设置“speed”", {"speed"}},
        {"flash,family=1",
         "'family' is not a setting of a flash gamepad",
         "“family”不是 flash 手柄的设置",
         {"family"}},
        {"flash,chip=1,chip=2", "'chip' is given twice", "“chip”给出了两次", {"chip"}},
        {"flash,silent=1", "'silent' takes no value", "“silent”不带值", {"silent"}},
        {"flash,chip", "'chip' needs a value: chip=N", "“chip”需要一个值：chip=N", {"chip"}},
        {"packet,variant=256",
         "'variant=256': expected a decimal or 0x-hexadecimal number from 0 to 255",
         "“variant=256”：应为 0 到 255 之间",
         {"variant"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        const RunResult english = RunCli(dir, {"--simulate", c.description, "list"});
        EXPECT_EQ(english.status, 2) << Describe(english);
        EXPECT_TRUE(Has(english.err, std::string("--simulate ") + c.description + ": " + c.english + "\n"))
            << Describe(english);
        const RunResult chinese = RunCli(dir, {"--simulate", c.description, "list"}, {"LANG=zh_CN.UTF-8"});
        EXPECT_EQ(chinese.status, 2) << Describe(chinese);
        EXPECT_TRUE(Has(chinese.err, c.chinese)) << Describe(chinese);
        std::vector<std::string> kept = c.ownWords;
        kept.insert(kept.begin(), {c.description, "flash", "packet"});
        const std::vector<std::string> words = EnglishWords(chinese.err, kept);
        EXPECT_TRUE(words.empty()) << words.front() << "\n" << Describe(chinese);
    }
}

TEST(CliUsage, VersionNamesTheProjectVersionAndTheHidBackendAndTouchesNothing) {
    TempDir dir;
    const std::string expected = std::string("brivon-update-cli ") + BRIVON_PROJECT_VERSION +
                                 " (HID backend: " + BRIVON_CLI_HID_BACKEND + ")\n";
    // Wherever it stands, --version answers alone: no gamepad is looked for and no file is read.
    const std::vector<std::string> cases[] = {
        {"--version"},
        {"--simulate", "flash,present-after-ms=1000", "list", "--version"},
        {"--version", "--yes", "update", dir.File("missing.dat")},
    };
    for (const std::vector<std::string>& args : cases) {
        const RunResult r = RunCli(dir, args);
        EXPECT_EQ(r.status, 0) << Describe(r);
        EXPECT_EQ(r.out, expected) << Describe(r);
        EXPECT_EQ(r.err, "") << Describe(r);
    }
}

TEST(CliUsage, TraceLinesGoToStandardErrorOnlyWhenAskedFor) {
    TempDir dir;
    const RunResult quiet = RunCli(dir, {"--simulate", "flash,version=300", "version"});
    EXPECT_EQ(quiet.err, "") << Describe(quiet);
    const RunResult traced = RunCli(dir, {"--trace", "--simulate", "flash,version=300", "version"});
    EXPECT_EQ(traced.status, 0) << Describe(traced);
    EXPECT_TRUE(Has(traced.err, "m_DevicePath:sim:gamepad-flash\n")) << Describe(traced);
    EXPECT_EQ(traced.out, "Brivon Update v2.30(GamePad V3.00)\n");
}

// ---- the confirmation on a terminal ----

TEST(CliTerminal, TheConfirmationIsAskedAndTheProgressIsALine) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const TerminalRun yes = RunOnTerminal({"--simulate", "flash,version=130", "update", fw}, "y");
    EXPECT_EQ(yes.status, 0) << yes.screen;
    EXPECT_TRUE(Has(yes.screen, "New firmware 1.37 and current is 1.30")) << yes.screen;
    EXPECT_TRUE(Has(yes.screen, "Firmware upgraded!")) << yes.screen;
    // One line redrawn in place, ending at 100 %.
    EXPECT_TRUE(Has(yes.screen, "\r[")) << yes.screen;
    EXPECT_TRUE(Has(yes.screen, "] 100%")) << yes.screen;

    const TerminalRun no = RunOnTerminal({"--simulate", "packet,version=130", "update", fw}, "n");
    EXPECT_EQ(no.status, 1) << no.screen;
    EXPECT_TRUE(Has(no.screen, "update declined")) << no.screen;
    EXPECT_FALSE(Has(no.screen, "Firmware upgraded!")) << no.screen;
}

// What the tool says of the read-back and of a file for another address: the version the pad now
// holds after a verified update; a pad that answers no read of its image is upgraded, said to be
// not verified, status 0; a pad that answers reads and then falls silent or leaves has the
// firmware, not checked, and the update failed; --no-verify reads nothing back; a file made for
// another address is refused naming both addresses, in both languages.
TEST(CliUpdate, ReadBackAndStartAddressAreSaid) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string elsewhere = dir.WriteFirmware(
        "else.dat", {fwgen::MakeSection(137, 0, 0x01018000, 0x5111, fwgen::PatternImage(100))});
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char* out;  // in standard output
        const char* err;  // in standard error ("" = nothing of the read-back)
        size_t reads;     // read requests in the transcript after the stamp
    } const cases[] = {
        {{"--simulate", "flash,version=130", "update", fw},
         {},
         0,
         "Firmware upgraded!\nthe gamepad now holds firmware 1.37, read back from it and compared with the "
         "file\n",
         "",
         3},
        {{"--simulate", "flash,version=130,read-protected", "update", fw},
         {},
         0,
         "Firmware upgraded!\n",
         "brivon-update-cli: the firmware was not verified: the gamepad did not answer reads of its firmware "
         "area\n",
         6},
        {{"--simulate", "flash,version=130,read-protected", "update", fw},
         {"LANG=zh_CN.UTF-8"},
         0,
         "升级成功。\n",
         "固件未经核对：手柄没有应答对其固件区的读取\n",
         6},
        // Answers the chip id, version, erase, three chunks, stamp and the first read, then nothing:
        // the second read is sent again five times.
        {{"--simulate", "flash,version=130,silent-after=8", "update", fw},
         {},
         1,
         "Firmware update failure\n",
         "brivon-update-cli: update failed: the gamepad stopped answering while its firmware was read back "
         "(at address 0x0800342e): it holds the firmware, but the firmware was not checked\n",
         7},
        {{"--simulate", "flash,version=130,silent-after=8", "update", fw},
         {"LANG=zh_CN.UTF-8"},
         1,
         "固件更新失败\n",
         "更新失败：读回固件时手柄停止了应答（地址 0x0800342e）：手柄上已有该固件，但固件未经核对\n",
         7},
        // Leaves as it takes the second read.
        {{"--simulate", "flash,version=130,unplug-after=9", "update", fw},
         {},
         1,
         "Firmware update failure\n",
         "brivon-update-cli: update failed: the gamepad stopped answering while its firmware was read back "
         "(at address 0x0800342e): it holds the firmware, but the firmware was not checked\n",
         2},
        {{"--simulate", "flash,version=130", "--no-verify", "update", fw},
         {},
         0,
         "Firmware upgraded!\n",
         "",
         0},
        {{"--simulate", "flash,version=130", "update", elsewhere},
         {},
         1,
         "The Firmware not recognized!\n",
         "brivon-update-cli: update refused: ",
         0},
    };
    for (const Case& c : cases) {
        const std::string transcript = dir.File("t.jsonl");
        std::vector<std::string> args = {"--yes", "--transcript", transcript};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = RunCli(dir, args, c.env);
        EXPECT_EQ(r.status, c.status) << Describe(r);
        EXPECT_TRUE(Has(r.out, c.out)) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.err)) << Describe(r);
        if (c.reads == 0 && c.status == 0) {
            EXPECT_FALSE(Has(r.out, "read back")) << Describe(r);
            EXPECT_FALSE(Has(r.err, "not verified")) << Describe(r);
        }
        // Read requests (command 5) after the stamp (command 2).
        size_t reads = 0;
        bool stamped = false;
        for (const std::string& line : Lines(ReadFile(transcript))) {
            if (!Has(line, "\"out\"")) continue;
            const std::string command = line.substr(23 + 4, 4);
            if (command == "0200") stamped = true;
            if (stamped && command == "0500") ++reads;
        }
        EXPECT_EQ(reads, c.reads) << Describe(r);
    }
    const RunResult refused =
        RunCli(dir, {"--simulate", "flash,version=130", "--yes", "update", elsewhere}, {"LANG=zh_CN.UTF-8"});
    EXPECT_TRUE(
        Has(refused.err, "中的固件应从地址 0x01018000 起写入，而手柄（芯片 0x3009）的固件位于 0x08003400"))
        << Describe(refused);
    const RunResult refusedEn =
        RunCli(dir, {"--simulate", "flash,version=130", "--yes", "update", elsewhere});
    EXPECT_TRUE(Has(refusedEn.err,
                    "else.dat holds firmware to be written from address 0x01018000, the gamepad "
                    "(chip 0x3009) keeps its firmware at 0x08003400\n"))
        << Describe(refusedEn);
}

// A slow pad on the real clock, as a user's run has it: its answers 50 ms late, or its erase
// taking 3 s (the erase sent again three times meanwhile, each making it erase once more). Each is
// upgraded and its firmware read back.
TEST(CliUpdate, ASlowPadIsUpdatedAndReadBackOnTheRealClock) {
    TempDir dir;
    const std::string fw = dir.WriteFirmware(
        "fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(460))});
    for (const char* device :
         {"flash,chip=0x3009,version=130,latency-us=50000", "flash,chip=0x3009,version=130,erase-ms=3000"}) {
        const RunResult r =
            RunCli(dir, {"--simulate", device, "--yes", "update", fw}, {"BRIVON_SIM_VIRTUAL_CLOCK=0"});
        EXPECT_EQ(r.status, 0) << device << "\n" << Describe(r);
        EXPECT_TRUE(
            Has(r.out,
                "Firmware upgraded!\nthe gamepad now holds firmware 1.37, read back from it and compared "
                "with the file\n"))
            << device << "\n"
            << Describe(r);
    }
}

}  // namespace
}  // namespace brivon::test
