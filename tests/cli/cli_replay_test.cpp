// --replay as a regression test: the transcripts in tests/replay/ (recorded from our simulated
// gamepads by tests/replay/record.sh) played back to the built tool, which must write exactly
// the recorded reports; and one changed by a byte, which must fail where it differs.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "common/Trace.h"

namespace brivon::test {
namespace {

// Runs the command-line tool end to end and judges it by its exit status, its printed text and the
// transcript it writes. Transcripts hold one JSON object per line; Fixture locates the recorded
// ones and WrittenReport picks a single written report out of one. Tests that need a changed,
// fresh or malformed transcript build it in their own TempDir, so the recordings themselves are
// only read. Across the tests, exit status 0 means the run matched its recording, 1 that it
// departed from it, and 2 that the transcript could not be read.
const std::string kReplayDir = BRIVON_REPLAY_DIR;

std::string Fixture(const std::string& name) {
    return kReplayDir + "/" + name;
}

// The line number (from 1) and the report of the `n`-th written report of a transcript.
std::pair<size_t, std::string> WrittenReport(const std::string& transcript, size_t n) {
    // Counts every line, device lines and answers included, because the tool's messages cite the
    // line in the file; `outs` counts written reports alone, so the two numbers differ.
    size_t line = 0;
    size_t outs = 0;
    for (const std::string& text : Lines(ReadFile(transcript))) {
        ++line;
        const nlohmann::json entry = nlohmann::json::parse(text);
        // The && keeps `outs` from moving on lines that are not written reports. With n = 4 the
        // fourth "out" line is returned, whichever gamepad it belongs to.
        if (entry["dir"] == "out" && ++outs == n) return {line, entry["report"]};
    }
    ADD_FAILURE() << transcript << " has fewer than " << n << " written reports";
    return {0, ""};
}

TEST(CliReplay, EachRecordedUpdateReplaysToTheSameReportsAtTheRecordedPace) {
    TempDir dir;
    struct Case {
        const char* name;
        double rate;  // bytes per second of the recording: one exchange per 250 µs
    } const cases[] = {
        {"flash-update", 46 / 250e-6},
        {"flash-group-update", 46 / 250e-6},
        {"packet-update", 32 / 250e-6},
    };
    for (const Case& c : cases) {
        const std::string transcript = Fixture(std::string(c.name) + ".jsonl");
        const std::string fw = Fixture(std::string(c.name) + ".dat");
        const RunResult r = RunCli(dir, {"--replay", transcript, "--yes", "update", fw});
        EXPECT_EQ(r.status, 0) << c.name << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.out, "Firmware upgraded!\n")) << c.name << "\n" << Describe(r);
        // A replay that departs from its recording is reported on stderr with the word "replay",
        // so its absence shows that no mismatch was noticed.
        EXPECT_FALSE(Has(r.err, "replay")) << c.name << "\n" << Describe(r);

        // Recorded again while replayed, the reports are the recording's.
        const std::string again = dir.File("again.jsonl");
        const RunResult twice =
            RunCli(dir, {"--replay", transcript, "--yes", "--transcript", again, "update", fw});
        EXPECT_EQ(twice.status, 0) << Describe(twice);
        // The whole file is compared, so line order and every recorded field must match, not just
        // the reports. All cases share this path, which works only if the tool replaces the file
        // instead of appending to it.
        EXPECT_EQ(ReadFile(again), ReadFile(transcript)) << c.name;

        // The answers come as long after each request as they did when recorded.
        const RunResult json = RunCli(dir, {"--json", "--replay", transcript, "--yes", "update", fw});
        // Counts the events really compared: without it, output with no usable progress event
        // would pass the loop unchecked.
        size_t measured = 0;
        for (const std::string& line : Lines(json.out)) {
            // The order of these tests matters: `e` is const, and reading a missing key of a const
            // json object is undefined, so "rate" and "done" are looked up only once the event is
            // known to be a progress event.
            const nlohmann::json e = nlohmann::json::parse(line);
            // The last piece is shorter than the others: its event is left out.
            if (e["event"] != "progress" || e["rate"].is_null() || e["done"] == e["total"]) continue;
            ++measured;
            // 46 bytes per 250 µs is 184000 bytes per second, so 2% allows 3680 either way; for 32
            // bytes it is 128000, give or take 2560.
            EXPECT_NEAR(e["rate"].get<double>(), c.rate, c.rate * 0.02) << c.name << ": " << e;
        }
        EXPECT_GT(measured, 0u) << c.name << "\n" << Describe(json);
    }
}

TEST(CliReplay, TheFirstReportThatDiffersIsNamedAndThePadFallsSilent) {
    TempDir dir;
    const std::string edited = Fixture("packet-update-edited.jsonl");
    const auto [line, expected] = WrittenReport(edited, 4);
    // The firmware is the same for both transcripts, so the tool writes what the unedited
    // recording holds: that is the "got" side, and the edited file supplies the "expected" one.
    const std::string got = WrittenReport(Fixture("packet-update.jsonl"), 4).second;
    ASSERT_EQ(expected.size(), got.size());
    // Two hexadecimal digits make a byte, so byte 20 sits at digits 40 and 41, the pair the
    // expected message cuts out below. Identical reports of 130 digits would leave `byte` at 65,
    // and two empty ones at 0; the assertion stops the test in either case.
    size_t byte = 0;
    while (byte * 2 < got.size() && got.compare(byte * 2, 2, expected, byte * 2, 2) == 0) ++byte;
    ASSERT_EQ(byte, 20u) << "record.sh changes byte 20 of the 4th written report";

    const RunResult r = RunCli(dir, {"--replay", edited, "--yes", "update", Fixture("packet-update.dat")});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Has(r.out, "Firmware update failure\n")) << Describe(r);
    // "report 4" counts writes while "line" is the position in the edited file, so the message can
    // be traced back to the transcript.
    EXPECT_TRUE(
        Has(r.err, FormatString("brivon-update-cli: replay: report 4 written to sim:gamepad-packet differs "
                                "from line %s of %s at byte 20: expected 0x%s, got 0x%s; the replayed "
                                "gamepad stops answering\n",
                                std::to_string(line).c_str(), edited.c_str(), expected.substr(40, 2).c_str(),
                                got.substr(40, 2).c_str())))
        << Describe(r);
    EXPECT_TRUE(Has(r.err, "update failed: the gamepad stopped answering")) << Describe(r);
}

// With several pads, each pad's result says whether its own replay held: a pad whose run
// differed from its recording has failed, whatever it reported.
TEST(CliReplay, APadWhoseReplayDifferedFailsInItsOwnResultAmongSeveral) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(400, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string recorded = dir.File("two.jsonl");
    // Fatal on failure, since everything below edits the transcript this run records.
    ASSERT_EQ(RunCli(dir, {"--simulate", "flash,version=300", "--simulate", "packet,version=300", "--all",
                           "--yes", "--transcript", recorded, "update", fw})
                  .status,
              0);
    // The flash pad's last read of its image back, one byte changed.
    std::vector<std::string> lines = Lines(ReadFile(recorded));
    // Overwritten at each match, so it ends on the last one; 0 stands for no match.
    size_t lastRead = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json entry = nlohmann::json::parse(lines[i]);
        // "device" is read only on written reports. The 8 digits compared are the report's first 4
        // bytes.
        if (entry["dir"] == "out" && entry["device"] == "sim:gamepad-flash-1" &&
            entry["report"].get<std::string>().substr(0, 8) == "00050500") {
            lastRead = i;
        }
    }
    ASSERT_NE(lastRead, 0u);
    nlohmann::json edited = nlohmann::json::parse(lines[lastRead]);
    std::string report = edited["report"];
    // Digit 41 is the low half of byte 20. '0' becomes '1' and anything else becomes '0', so the
    // digit changes whatever was recorded and stays valid hexadecimal.
    report[41] = report[41] == '0' ? '1' : '0';
    edited["report"] = report;
    // dump() without an indent gives a single line, which keeps the transcript at one object per
    // line.
    lines[lastRead] = edited.dump();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    const std::string replay = dir.Write("edited.jsonl", std::vector<uint8_t>(text.begin(), text.end()));

    const RunResult r = RunCli(dir, {"--json", "--replay", replay, "--all", "--yes", "update", fw});
    EXPECT_EQ(r.status, 1) << Describe(r);
    std::map<std::string, std::string> outcomes;
    nlohmann::json last;
    for (const std::string& line : Lines(r.out)) {
        last = nlohmann::json::parse(line);
        // Only results that name a gamepad enter the map; a result for the whole run has no
        // "device" to file it under.
        if (last["event"] == "result" && last.contains("device")) {
            outcomes[last["device"]] = last["outcome"].get<std::string>() + " " + last["exit"].dump();
        }
    }
    // Comparing whole maps also catches a gamepad that is missing or unexpected.
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"sim:gamepad-flash-1", "failed 1"},
                                                            {"sim:gamepad-packet-2", "upgraded 0"}}));
    // `last` still holds the final line of output, which must sum up the run: one failed gamepad
    // makes the total exit 1 although the other was upgraded.
    EXPECT_EQ(last["reason"], "1 of 2 gamepads upgraded") << Describe(r);
    EXPECT_EQ(last["exit"], 1);
    EXPECT_TRUE(Has(r.err, "replay: report ")) << Describe(r);
}

TEST(CliReplay, ARunThatWritesLessOrMoreThanTheRecordingFails) {
    TempDir dir;
    const std::string transcript = Fixture("flash-update.jsonl");
    // The version query alone writes 2 of the recording's reports.
    const RunResult shorter = RunCli(dir, {"--replay", transcript, "version"});
    // The version is printed correctly and the run still fails, because reports of the recording
    // were left unwritten.
    EXPECT_EQ(shorter.status, 1) << Describe(shorter);
    EXPECT_EQ(shorter.out, "Brivon Update v2.30(GamePad V1.30)\n") << Describe(shorter);
    // Counted by matching raw text, so it relies on the recording having no spaces around the
    // colon.
    size_t recorded = 0;
    for (const std::string& line : Lines(ReadFile(transcript)))
        recorded += Has(line, "\"dir\":\"out\"") ? 1 : 0;
    EXPECT_TRUE(Has(shorter.err, "replay: 2 reports were written to sim:gamepad-flash, " + transcript +
                                     " holds " + std::to_string(recorded) + "\n"))
        << Describe(shorter);

    // The recording of a version query, then an update against it: the third report is one too many.
    const std::string query = dir.File("query.jsonl");
    ASSERT_EQ(RunCli(dir, {"--simulate", "flash,version=130", "--transcript", query, "version"}).status, 0);
    const RunResult longer = RunCli(dir, {"--replay", query, "--yes", "update", Fixture("flash-update.dat")});
    EXPECT_EQ(longer.status, 1) << Describe(longer);
    EXPECT_TRUE(Has(longer.err, "replay: report 3 written to sim:gamepad-flash is not in " + query +
                                    ", which holds 2; the replayed gamepad stops answering\n"))
        << Describe(longer);
}

TEST(CliReplay, ATranscriptThatCannotBeReadIsBadUsageWithItsLine) {
    TempDir dir;
    const std::string device = R"({"dir":"device","device":"pad","vid":"3a7e","pid":"3208","t_us":0})";
    // 130 digits are a report of 65 bytes, the length the reader demands; with it in place, only
    // the intended fault is left in a line.
    const std::string report(130, '0');
    struct Case {
        std::vector<std::string> lines;
        const char* message;
    } const cases[] = {
        {{device, "not json"}, "line 2: not a JSON object"},
        {{device, R"({"dir":"sideways","report":")" + report + "\"}"},
         "line 2: \"dir\" is none of device, out and in"},
        {{device, R"({"dir":"out","report":"00"})"}, "line 2: \"report\" is not 130 hexadecimal digits"},
        {{device, R"({"dir":"in","report":")" + report + R"(","t_us":-5})"},
         "line 2: \"t_us\" is not a whole number of microseconds"},
        {{R"({"dir":"device","device":"pad","vid":"3a7","pid":"3208"})"},
         "line 1: \"vid\" and \"pid\" are not 4 hexadecimal digits each"},
        {{device, R"({"dir":"out","report":")" + report + R"(","device":"other"})"},
         "line 2: \"device\" names a gamepad no device line introduced"},
        {{R"({"dir":"out","report":")" + report + "\"}"}, "no gamepad is named in it"},
        {{device, R"({"dir":"device","device":"pad2","vid":"3a7e","pid":"5750"})",
          R"({"dir":"out","report":")" + report + "\"}"},
         "line 3: a report without \"device\" where several gamepads are named"},
    };
    for (const Case& c : cases) {
        std::string text;
        for (const std::string& line : c.lines) text += line + "\n";
        const std::string path = dir.Write("bad.jsonl", std::vector<uint8_t>(text.begin(), text.end()));
        // `list` updates nothing, yet the bad transcript still ends the run, with status 2 instead
        // of the 1 of a replay that differed.
        const RunResult r = RunCli(dir, {"--replay", path, "list"});
        EXPECT_EQ(r.status, 2) << c.message << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.err, "--replay " + path)) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.message)) << Describe(r);
    }
}

}  // namespace
}  // namespace brivon::test
