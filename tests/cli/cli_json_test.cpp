// --json as a script reads it: every line of standard output is a JSON object with an "event"
// key and the fields docs/cli.md lists for it, and the last one is the result, whose exit status
// is the process's. Rate and time left are checked on the virtual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "CliRun.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

using Json = nlohmann::json;

// Every line of standard output as JSON; a line that is not a JSON object fails the test.
std::vector<Json> Events(const RunResult& r) {
    std::vector<Json> events;
    for (const std::string& line : Lines(r.out)) {
        // With exceptions off, a malformed line parses to a discarded value, for which is_object()
        // is false. Bad output is therefore recorded as a failure showing the line, and the
        // remaining lines are still read.
        const Json event = Json::parse(line, nullptr, false);
        EXPECT_TRUE(event.is_object()) << "not a JSON object: " << line << "\n" << Describe(r);
        // Checked on the raw text because a parsed Json object keeps its keys sorted, so the order
        // in which they were printed is gone after parsing.
        EXPECT_EQ(line.rfind("{\"event\":\"", 0), 0u) << "the event's name comes first: " << line;
        // Only objects are passed on, so callers can look up e["event"] on whatever they get. A
        // line dropped here has already failed the test above.
        if (event.is_object()) events.push_back(event);
    }
    return events;
}

// Exactly four lower-case hex digits: "3a7e" passes, "3A7E" and "0x3a7e" do not. The length test
// also rules out the empty string, in which find_first_not_of would find nothing to object to.
bool IsHex4(const Json& value) {
    if (!value.is_string() || value.get<std::string>().size() != 4) return false;
    return value.get<std::string>().find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The raw word must be a number, while the text may be null. The parser stores an integer literal
// without a minus sign as unsigned, so -1 and 1.0 both fail is_number_unsigned().
bool IsVersion(const Json& value) {
    return value.is_object() && value["word"].is_number_unsigned() &&
           (value["text"].is_string() || value["text"].is_null());
}

bool IsNumberOrNull(const Json& value) {
    return value.is_number() || value.is_null();
}

// The fields each event carries, with their types.
void ExpectSchema(const Json& e) {
    // A failed ASSERT leaves only this function, so a caller looping over events goes on to the
    // next one. It has to come first, since the conversion to std::string below throws if "event"
    // is not a string.
    ASSERT_TRUE(e.contains("event") && e["event"].is_string()) << e;
    const std::string name = e["event"];
    // Events about one pad, which must name it in "device". "device" itself is not among them
    // because it identifies the pad by "path", nor is "result", because the result of a whole run
    // belongs to no single pad.
    const std::set<std::string> padEvents = {"version", "phase", "confirm", "progress", "waiting", "message"};
    if (padEvents.count(name) != 0) {
        EXPECT_TRUE(e["device"].is_string()) << e;
    }
    if (name == "device") {
        EXPECT_TRUE(e["path"].is_string()) << e;
        EXPECT_TRUE(IsHex4(e["vid"]) && IsHex4(e["pid"])) << e;
        EXPECT_TRUE(e["family"] == "flash" || e["family"] == "packet") << e;
    } else if (name == "version") {
        EXPECT_TRUE(e["word"].is_number_unsigned() && e["valid"].is_boolean()) << e;
        EXPECT_TRUE(e["text"].is_string() || e["text"].is_null()) << e;
    } else if (name == "phase") {
        const std::set<std::string> phases = {"connecting", "choosing-file", "erasing",
                                              "writing",    "finishing",     "verifying"};
        EXPECT_EQ(phases.count(e["phase"].get<std::string>()), 1u) << e;
    } else if (name == "confirm") {
        EXPECT_TRUE(e["file"].is_string() && IsVersion(e["file_version"]) && IsVersion(e["device_version"]))
            << e;
        const std::set<std::string> relations = {"newer", "same", "older", "unknown"};
        EXPECT_EQ(relations.count(e["relation"].get<std::string>()), 1u) << e;
        EXPECT_TRUE(e["answer"].is_boolean()) << e;
    } else if (name == "progress") {
        EXPECT_TRUE(e["phase"] == "writing" || e["phase"] == "verifying") << e;
        EXPECT_TRUE(e["done"].is_number_unsigned() && e["total"].is_number_unsigned()) << e;
        // is_number_integer() accepts signed and unsigned values alike, so a negative percentage
        // gets past the type test and is caught by the range test.
        EXPECT_TRUE(e["percent"].is_number_integer() && e["percent"] >= 0 && e["percent"] <= 100) << e;
        // Only the types are checked here. That the two are null together, and that their values
        // fit the transfer, is checked by the test of the rate and the time left.
        EXPECT_TRUE(IsNumberOrNull(e["rate"]) && IsNumberOrNull(e["eta"])) << e;
    } else if (name == "waiting") {
        EXPECT_TRUE(e["seconds"].is_number_unsigned() && e["text"].is_string()) << e;
    } else if (name == "message") {
        EXPECT_TRUE(e["text"].is_string()) << e;
    } else if (name == "file") {
        EXPECT_TRUE(e["path"].is_string() && e["length"].is_number_unsigned()) << e;
        EXPECT_TRUE(e["sections"].is_array() && e["problems"].is_array()) << e;
    } else if (name == "help") {
        EXPECT_TRUE(e["text"].is_string()) << e;
    } else if (name == "program") {
        EXPECT_EQ(e["name"], "brivon-update-cli") << e;
        EXPECT_TRUE(e["version"].is_string() && (e["hid_backend"].is_string() || e["hid_backend"].is_null()))
            << e;
    } else if (name == "result") {
        const std::set<std::string> outcomes = {"done",   "upgraded",  "declined", "refused",
                                                "failed", "no-device", "usage"};
        EXPECT_EQ(outcomes.count(e["outcome"].get<std::string>()), 1u) << e;
        EXPECT_TRUE(e["reason"].is_string() && e["exit"].is_number_integer()) << e;
    } else {
        // The chain is a closed list: an event name without a branch fails, so a new kind of event
        // needs its fields added here before any test that checks the schema passes.
        ADD_FAILURE() << "an event docs/cli.md does not name: " << e;
    }
}

// Keeps the order and the repeats of the events, which InOrder depends on. The conversion to
// std::string throws if an "event" is not a string.
std::vector<std::string> Names(const std::vector<Json>& events) {
    std::vector<std::string> names;
    for (const Json& e : events) names.push_back(e["event"]);
    return names;
}

// Whether `wanted` appears in `names` in this order (others may stand between).
bool InOrder(const std::vector<std::string>& names, const std::vector<std::string>& wanted) {
    // Counts how many wanted names have been matched so far. For wanted {confirm, result} against
    // {device, version, confirm, phase, result} it goes 0, 0, 1, 1, 2, which equals the size, so
    // the answer is true.
    size_t at = 0;
    for (const std::string& name : names) {
        // The bound is tested first because names may go on after the last match, when wanted[at]
        // would be past the end. One name advances the count by at most one, so a name wanted
        // twice has to appear twice.
        if (at < wanted.size() && name == wanted[at]) ++at;
    }
    return at == wanted.size();
}

TEST(CliJson, EveryCommandAndEveryOutcomeEndsWithItsResult) {
    TempDir dir;
    // Firmware 1.37, newer than the 1.30 that most of the simulated pads below hold, so --yes is
    // enough to confirm it.
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    // Firmware 1.20, older than the pads' 1.30: a downgrade, which --yes alone does not confirm.
    const std::string old =
        dir.WriteFirmware("old.dat", {fwgen::MakeSection(120, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    // Ten bytes are fewer than the 28 of a section header, so info still reports the file but ends
    // in failure.
    const std::string cut = dir.Write("cut.dat", std::vector<uint8_t>(10, 0xAB));
    // One run of the tool and what it must end with. The status is compared with both the
    // process's exit status and the "exit" field of the last result. With --all there is a result
    // for each pad and then one for the run, and it is the last that the outcome describes.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* outcome;
        std::vector<std::string> events;  // in this order, among others
    } const cases[] = {
        {{"--simulate", "flash", "list"}, 0, "done", {"device", "result"}},
        {{"--simulate", "flash,present-after-ms=1000", "list"}, 3, "no-device", {"result"}},
        {{"--simulate", "packet,version=0x0002013A", "version"}, 0, "done", {"device", "version", "result"}},
        {{"--simulate", "packet,version=0xFFFFFFFF", "version"}, 0, "done", {"device", "version", "result"}},
        {{"--simulate", "flash,silent", "version"}, 1, "failed", {"device", "version", "result"}},
        {{"info", fw}, 0, "done", {"file", "result"}},
        {{"info", cut}, 1, "failed", {"file", "result"}},
        {{"info", dir.File("missing.dat")}, 2, "usage", {"result"}},
        {{"--simulate", "flash,version=130", "--yes", "update", fw},
         0,
         "upgraded",
         {"device", "version", "phase", "confirm", "phase", "progress", "message", "result"}},
        {{"--simulate", "packet,version=130", "--yes", "update", fw},
         0,
         "upgraded",
         {"device", "version", "phase", "confirm", "progress", "message", "result"}},
        // No --yes and no terminal: the confirmation is declined.
        {{"--simulate", "flash,version=130", "update", fw}, 1, "declined", {"confirm", "result"}},
        {{"--simulate", "flash,version=130", "--yes", "update", old}, 1, "refused", {"confirm", "result"}},
        {{"--simulate", "packet,family=0x0105,variant=1,version=130", "--yes", "update", old},
         1,
         "refused",
         {"version", "result"}},
        {{"--simulate", "flash,version=130,silent-after=2", "--yes", "update", fw},
         1,
         "failed",
         {"confirm", "waiting", "message", "result"}},
        {{"--simulate", "packet,present-after-ms=1000", "--yes", "update", fw}, 3, "no-device", {"result"}},
        {{"--all", "list"}, 2, "usage", {"result"}},
        // --help and --version answer in JSON too.
        {{"--help"}, 0, "done", {"help", "result"}},
        {{"--version"}, 0, "done", {"program", "result"}},
        // Every confirmation gives its event, declined for several pads at once too.
        {{"--simulate", "flash,version=130", "--simulate", "packet,version=130", "--all", "update", fw},
         1,
         "declined",
         {"version", "version", "confirm", "confirm", "result", "result", "result"}},
        // A packet device that does not answer as a gamepad gets no update.
        {{"--simulate", "packet,silent", "--yes", "update", fw},
         1,
         "refused",
         {"device", "version", "result"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Put in front so that the option precedes the command in every case, and the table can
        // leave it out.
        args.insert(args.begin(), "--json");
        const RunResult r = RunCli(dir, args);
        const std::string what = c.args.back() + " (" + c.outcome + ")\n" + Describe(r);
        EXPECT_EQ(r.status, c.status) << what;
        const std::vector<Json> events = Events(r);
        // An ASSERT, because back() below has no defined result on an empty vector. It ends the
        // whole test, so the cases after this one are not run.
        ASSERT_FALSE(events.empty()) << what;
        for (const Json& e : events) ExpectSchema(e);
        const Json& last = events.back();
        EXPECT_EQ(last["event"], "result") << what;
        EXPECT_EQ(last["outcome"], c.outcome) << what;
        EXPECT_EQ(last["exit"], c.status) << what;
        // Every outcome needs a reason in words, "done" included, not only the failures.
        EXPECT_FALSE(last["reason"].get<std::string>().empty()) << what;
        EXPECT_TRUE(InOrder(Names(events), c.events)) << what;
    }
}

TEST(CliJson, EventsCarryWhatTheTerminalShows) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(301, 2, 0x08003400, 0, fwgen::PatternImage(100))});
    const RunResult r =
        RunCli(dir, {"--json", "--simulate", "flash,version=0x0001012C", "--yes", "update", fw});
    ASSERT_EQ(r.status, 0) << Describe(r);
    std::vector<std::string> phases;
    // Phase and bytes done of each progress event. The image of 100 bytes goes in pieces of 46, 46
    // and 8, so each phase counts 0, 46, 92, 100.
    std::vector<std::pair<std::string, uint64_t>> done;
    std::vector<std::string> messages;
    for (const Json& e : Events(r)) {
        if (e["event"] == "device") {
            // Compares the whole object, so an additional field fails as well as a missing one.
            // The order of the keys does not matter here.
            EXPECT_EQ(e,
                      Json::parse(R"({"event":"device","path":"sim:gamepad-flash","vid":"3a7e","pid":"3208",
                                        "family":"flash"})"));
        } else if (e["event"] == "version") {
            // The low 16 bits hold the version and the high 16 bits the beta: 0x012C is 300, shown
            // as 3.00, and the 1 above it is beta1.
            EXPECT_EQ(e["word"], 0x0001012C);
            EXPECT_EQ(e["text"], "3.00 beta1");
            EXPECT_EQ(e["valid"], true);
        } else if (e["event"] == "confirm") {
            EXPECT_EQ(e["file"], fw);
            // 131373 is 2 * 65536 + 301, hence 3.01 beta2. The pad's 65836 is 1 * 65536 + 300,
            // hence 3.00 beta1, which makes the file the newer one.
            EXPECT_EQ(e["file_version"], Json::parse(R"({"word":131373,"text":"3.01 beta2"})"));
            EXPECT_EQ(e["device_version"], Json::parse(R"({"word":65836,"text":"3.00 beta1"})"));
            EXPECT_EQ(e["relation"], "newer");
            EXPECT_EQ(e["answer"], true);
        } else if (e["event"] == "phase") {
            phases.push_back(e["phase"]);
        } else if (e["event"] == "progress") {
            done.emplace_back(e["phase"], e["done"]);
        } else if (e["event"] == "message") {
            messages.push_back(e["text"]);
        }
    }
    // The vectors must be equal, so a phase that is repeated, missing or out of order fails.
    EXPECT_EQ(phases,
              (std::vector<std::string>{"choosing-file", "erasing", "writing", "finishing", "verifying"}));
    // The image written, then read back: each from 0 to the whole image.
    EXPECT_EQ(done, (std::vector<std::pair<std::string, uint64_t>>{{"writing", 0},
                                                                   {"writing", 46},
                                                                   {"writing", 92},
                                                                   {"writing", 100},
                                                                   {"verifying", 0},
                                                                   {"verifying", 46},
                                                                   {"verifying", 92},
                                                                   {"verifying", 100}}));
    EXPECT_EQ(messages, std::vector<std::string>{"Firmware upgraded!"});
    EXPECT_EQ(Events(r).back()["reason"],
              "the gamepad now holds firmware 3.01 beta2, read back from it and compared with the file");
}

TEST(CliJson, ProgressHasTheRateAndTheTimeLeftOfTheTransfer) {
    TempDir dir;
    const uint32_t size = 2000;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(size))});
    // Each exchange of the transfer takes the pad's latency: a packet pad asks for 32 bytes per
    // millisecond, a flash pad takes 46, and gives them back as fast when they are read back.
    struct Case {
        const char* device;
        // In bytes per second, from the bytes moved in each exchange of 1 ms: 32 / 0.001 s is
        // 32000, and 46 / 0.001 s is 46000.
        double rate;
        std::vector<std::string> phases;  // of the progress events, in order
    } const cases[] = {
        {"packet,version=130,latency-us=1000", 32000.0, {"writing"}},
        {"flash,version=130,latency-us=1000", 46000.0, {"writing", "verifying"}},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--json", "--simulate", c.device, "--yes", "update", fw});
        ASSERT_EQ(r.status, 0) << Describe(r);
        std::vector<std::string> phases;
        // Starts below zero so that a first event at 0% passes the strictly-greater test below.
        int lastPercent = -1;
        uint64_t lastDone = 0;
        // Events of the current phase that carry a rate. 2000 bytes make 44 chunks of 46 or 63
        // pieces of 32, each worth more than one percent, so asking for more than 20 leaves room
        // for events that come before a rate is known.
        size_t measured = 0;
        // Captures by reference and so judges the counters as they stand when it is called: it
        // must run before they are reset for the next phase.
        auto phaseEnded = [&] {
            EXPECT_EQ(lastPercent, 100) << c.device;
            EXPECT_EQ(lastDone, size) << c.device;
            EXPECT_GT(measured, 20u) << c.device;
        };
        for (const Json& e : Events(r)) {
            if (e["event"] != "progress") continue;
            if (phases.empty() || phases.back() != e["phase"]) {
                // Each phase has its own percentages, rate and time left.
                if (!phases.empty()) phaseEnded();
                phases.push_back(e["phase"]);
                // Without the reset, the read-back's first event at 0% would be compared with the
                // 100% that ended the writing, and fail.
                lastPercent = -1;
                lastDone = 0;
                measured = 0;
            }
            const uint64_t doneBytes = e["done"];
            EXPECT_EQ(e["total"], size);
            // Strictly greater within a phase: two events with the same whole percentage fail even
            // if the bytes moved on between them.
            EXPECT_GT(e["percent"].get<int>(), lastPercent) << "one event per whole percent: " << e;
            EXPECT_GE(doneBytes, lastDone);
            lastPercent = e["percent"];
            lastDone = doneBytes;
            // Without a rate there can be no time left either. The event is then skipped, because
            // get<double>() throws on null.
            if (e["rate"].is_null()) {
                EXPECT_TRUE(e["eta"].is_null()) << e;
                continue;
            }
            ++measured;
            // Two percent either way: 640 bytes per second for the packet pad, 920 for the flash
            // pad.
            EXPECT_NEAR(e["rate"].get<double>(), c.rate, c.rate * 0.02) << c.device << ": " << e;
            // The tolerance is in seconds rather than a share of the value, because the time left
            // falls to 0 at the last event, where a relative tolerance would allow nothing.
            EXPECT_NEAR(e["eta"].get<double>(), static_cast<double>(size - doneBytes) / c.rate, 0.051) << e;
        }
        // The loop notices the end of a phase only when another begins, so the last one is closed
        // here. If no progress event came at all, lastPercent is still -1 and this fails.
        phaseEnded();
        EXPECT_EQ(phases, c.phases);
    }
}

TEST(CliJson, ASilentPadIsSaidToBeWaitedForAfterASecondThenEveryFive) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    // The packet pad answers the version query, then never again: the update gives up after 10 s.
    const RunResult r =
        RunCli(dir, {"--json", "--simulate", "packet,version=130,silent-after=1", "--yes", "update", fw});
    EXPECT_EQ(r.status, 1) << Describe(r);
    std::vector<uint64_t> seconds;
    for (const Json& e : Events(r)) {
        if (e["event"] != "waiting") continue;
        seconds.push_back(e["seconds"]);
        // Built from the value just stored, so the seconds in the sentence must agree with the
        // "seconds" field of the same event.
        EXPECT_EQ(e["text"], "waiting for the gamepad to answer the update request (" +
                                 std::to_string(seconds.back()) + " s)");
    }
    // An exact list: an event at 2, 3 or 4 seconds would fail, as would one missing at 10, when
    // the update is given up.
    EXPECT_EQ(seconds, (std::vector<uint64_t>{1, 5, 10})) << Describe(r);
    EXPECT_EQ(Events(r).back()["reason"], "the gamepad stopped answering");
}

// The result says what the read-back found, as the dialog's box does: a pad that answered no
// read of its image is upgraded, not verified; one that stopped answering part way holds the
// firmware unchecked, and the update failed.
TEST(CliJson, TheResultSaysWhatTheReadBackFound) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    struct Case {
        const char* device;
        const char* outcome;
        int exit;
        // Compared word for word. In the second case the address is 0x08003400 + 0x2e, that is 46
        // bytes in: the first chunk was read back and the second got no answer.
        const char* reason;
    } const cases[] = {
        {"flash,version=130,read-protected", "upgraded", 0,
         "the firmware was not verified: the gamepad did not answer reads of its firmware area"},
        {"flash,version=130,silent-after=8", "failed", 1,
         "the gamepad stopped answering while its firmware was read back (at address 0x0800342e): it holds "
         "the "
         "firmware, but the firmware was not checked"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, {"--json", "--simulate", c.device, "--yes", "update", fw});
        EXPECT_EQ(r.status, c.exit) << Describe(r);
        // A copy, because the vector that Events returns is gone at the end of this statement and
        // a reference into it would dangle.
        const Json result = Events(r).back();
        EXPECT_EQ(result["outcome"], c.outcome) << Describe(r);
        EXPECT_EQ(result["reason"], c.reason) << Describe(r);
        EXPECT_EQ(result["exit"], c.exit) << Describe(r);
    }
}

// `info` of a file with more sections and problems than it lists one by one counts the rest.
TEST(CliJson, InfoCountsWhatItDoesNotList) {
    TempDir dir;
    std::vector<fwgen::SectionPlan> unlike;
    // Each section differs from the others in its fourth argument and its pattern's seed. i % 2
    // makes the images 0 and 1 byte long by turns, 1100 of each, and 1100 is also the number of
    // problems expected below.
    for (uint32_t i = 0; i < 2200; ++i) {
        unlike.push_back(fwgen::MakeSection(100, 0, 0x08014000, 0x1000 + i, fwgen::PatternImage(i % 2, i)));
    }
    const RunResult r = RunCli(dir, {"--json", "info", dir.WriteFirmware("many.dat", unlike)});
    EXPECT_EQ(r.status, 1) << Describe(r);
    // The file's event comes first and the result last, so front() and back() pick them out.
    const Json file = Events(r).front();
    ExpectSchema(file);
    EXPECT_EQ(file["sections"].size(), 1024u);
    // 2200 sections less the 1024 listed leaves 1176. In the same way, 1100 problems less 1024
    // leaves 76.
    EXPECT_EQ(file["unlisted_sections"], 1176);
    EXPECT_EQ(file["problems"].size(), 1024u);
    EXPECT_EQ(file["unlisted_problems"], 76);
    // The reason gives the full count of problems, not just the 1024 that are listed.
    EXPECT_EQ(Events(r).back()["reason"], "problems in the file: 1100");
}

}  // namespace
}  // namespace brivon::test
