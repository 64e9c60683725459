// USB captures: --transcript FILE.pcapng / FILE.pcap writes one that Wireshark's tshark opens with
// the pad named and every report shown as HID data, and --replay takes captures, ours and those
// made by Wireshark's text2pcap from traffic these tests lay out themselves (tests/support/UsbCapture.h):
// other devices on the bus, transfers that failed or carried nothing, a late answer, a report sent
// before the pad was opened, reports written as SET_REPORT. The reader's finer rules are checked on
// pcap files built in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "CliRun.h"
#include "cli/CaptureReader.h"
#include "common/Trace.h"
#include "support/UsbCapture.h"

namespace brivon::test {
namespace {

// Each fixture is a pair under this directory, which the build passes in as a macro: NAME.jsonl is
// a recorded transcript and NAME.dat the firmware it is replayed with. Most expected values below
// are worked out from the transcript.
const std::string kReplayDir = BRIVON_REPLAY_DIR;

std::string Fixture(const std::string& name) {
    return kReplayDir + "/" + name;
}

// A Wireshark tool, or "" when it is not installed.
std::string WiresharkTool(const char* name) {
    // The first directory that holds an executable of that name wins. A full path is needed
    // because RunProgram starts it with posix_spawn, which does not search PATH.
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: from a
// helper it would leave only the helper and the test would run on. It also declares `var` in the
// test's scope, so it cannot be the body of an if without braces.
#define REQUIRE_TOOL(var, name)                  \
    const std::string var = WiresharkTool(name); \
    if (var.empty()) GTEST_SKIP() << name << " is not installed (scripts/setup-deps.sh installs it: tshark)"

struct Report {
    bool out = false;
    usb::Bytes payload;  // the 64 bytes behind report id 0
    uint64_t timeUs = 0;
};

// `deviceUs` is the time of the transcript's device line. A capture made from the transcript
// starts there, so it is the zero that relative frame times are counted from.
struct Recording {
    std::string path;
    uint64_t deviceUs = 0;
    std::vector<Report> reports;
};

// The one gamepad of a transcript and its reports.
Recording ReadRecording(const std::string& transcript) {
    // A line whose "dir" is "device" gives the path and the start, and any other line is taken as
    // a report. A second device line would overwrite the first and mix both pads' reports, so this
    // suits transcripts of one pad only.
    Recording r;
    for (const std::string& line : Lines(ReadFile(transcript))) {
        const nlohmann::json e = nlohmann::json::parse(line);
        if (e["dir"] == "device") {
            r.path = e["device"];
            r.deviceUs = e["t_us"];
            continue;
        }
        Report report;
        report.out = e["dir"] == "out";
        const std::string hex = e["report"];
        // Starts at 2 to skip the two digits of the report id: "0001ab" gives the payload 01 ab.
        // The text must have an even number of hex digits.
        for (size_t i = 2; i < hex.size(); i += 2)
            report.payload.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        report.timeUs = e["t_us"];
        r.reports.push_back(report);
    }
    return r;
}

// Two lower-case digits a byte without separators, the form in which tshark prints usbhid.data, as
// the two are compared as text.
std::string Hex(const usb::Bytes& bytes) {
    std::string hex;
    for (const uint8_t b : bytes) hex += FormatString("%02x", b);
    return hex;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
    // again. `from` must not be empty: it would be found at every position and the loop would not
    // end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A transcript replayed with its firmware file, recorded again into `output` (a capture or lines).
RunResult Rerecord(const TempDir& dir, const std::string& name, const std::string& recording,
                   const std::string& output, std::vector<std::string> extra = {}) {
    // Options come first, then the command with its file. The run's standard input is /dev/null,
    // so --yes has to stand in for the answer to the question. The status is left for the caller
    // to check.
    std::vector<std::string> args = {"--replay", recording, "--yes", "--transcript", output};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"update", Fixture(name + ".dat")});
    return RunCli(dir, args);
}

// The names matter beyond the file names: one that contains "packet" is expected to be product
// 5750, the others 3208.
constexpr const char* kFixtures[] = {"flash-update", "flash-group-update", "packet-update"};

// Replays each fixture into both capture formats, then asks tshark three things with display
// filters: which frames are malformed, which carry a vendor id, and which carry HID data of the
// pad.
TEST(CliCapture, AnUpdateOfEachFamilyOpensInTsharkWithThePadNamedAndEveryReportAsHidData) {
    REQUIRE_TOOL(tshark, "tshark");
    TempDir dir;
    for (const char* name : kFixtures) {
        for (const char* kind : {".pcapng", ".pcap"}) {
            const std::string what = std::string(name) + kind;
            const std::string capture = dir.File(what);
            const RunResult r = Rerecord(dir, name, Fixture(std::string(name) + ".jsonl"), capture);
            ASSERT_EQ(r.status, 0) << what << "\n" << Describe(r);
            const Recording recorded = ReadRecording(Fixture(std::string(name) + ".jsonl"));

            // The filter lets only malformed frames through, so empty output means there are none.
            // The status is checked as well, because a tshark that failed to open the file would
            // print nothing either.
            const RunResult malformed =
                RunProgram(tshark.c_str(), dir, {"-r", capture, "-Y", "_ws.malformed"});
            EXPECT_EQ(malformed.status, 0) << what << "\n" << Describe(malformed);
            EXPECT_EQ(malformed.out, "") << what;

            // Only a frame with the device descriptor has a vendor id. Comparing the whole output
            // with one line also proves that the descriptor is there once, for the device at bus
            // 1, address 2.
            const RunResult named =
                RunProgram(tshark.c_str(), dir,
                           {"-r", capture, "-Y", "usb.idVendor", "-T", "fields", "-e", "usb.idVendor", "-e",
                            "usb.idProduct", "-e", "usb.bus_id", "-e", "usb.device_address"});
            const std::string pid = Has(name, "packet") ? "0x5750" : "0x3208";
            EXPECT_EQ(named.out, "0x3a7e\t" + pid + "\t1\t2\n") << what << "\n" << Describe(named);

            // Every report, in order, in its direction, as HID data, at its time.
            const RunResult data =
                RunProgram(tshark.c_str(), dir,
                           {"-r", capture, "-Y", "usb.bus_id == 1 && usb.device_address == 2 && usbhid.data",
                            "-T", "fields", "-e", "usb.endpoint_address.direction", "-e", "usbhid.data", "-e",
                            "frame.time_relative"});
            std::string expected;
            for (const Report& report : recorded.reports) {
                // The direction is the top bit of the endpoint address, 1 for a report the pad
                // sent and 0 for one written to it. A report 1500 us after the device line is
                // expected at "0.001500000", as tshark prints seconds with nine decimals.
                expected += FormatString("%d\t%s\t%.9f\n", report.out ? 0 : 1, Hex(report.payload).c_str(),
                                         static_cast<double>(report.timeUs - recorded.deviceUs) / 1e6);
            }
            // One comparison of the whole text catches a report that is missing, doubled, out of
            // order or at another time.
            EXPECT_EQ(data.out, expected) << what << "\n" << data.err;
        }
    }
}

// Goes from transcript to capture to transcript with the same firmware both times, so whatever the
// capture lost or altered shows up as a difference between the two transcripts.
TEST(CliCapture, ATranscriptTurnedIntoACaptureAndBackIsTheSameButForThePath) {
    TempDir dir;
    for (const char* name : kFixtures) {
        for (const char* kind : {".pcapng", ".pcap"}) {
            const std::string what = std::string(name) + kind;
            const std::string transcript = Fixture(std::string(name) + ".jsonl");
            const std::string capture = dir.File(what);
            ASSERT_EQ(Rerecord(dir, name, transcript, capture).status, 0) << what;
            const std::string again = dir.File("again.jsonl");
            const RunResult r = Rerecord(dir, name, capture, again);
            EXPECT_EQ(r.status, 0) << what << "\n" << Describe(r);
            EXPECT_TRUE(Has(r.out, "Firmware upgraded!\n")) << what << "\n" << Describe(r);
            EXPECT_EQ(r.err.find("replay"), std::string::npos) << what << "\n" << Describe(r);
            // A capture has no place for the transcript's device path, so the replayed pad is
            // named by its bus and address. That name is put into the original before the two are
            // compared byte for byte, times included.
            const std::string path = ReadRecording(transcript).path;
            EXPECT_EQ(ReadFile(again), Replaced(ReadFile(transcript), path, "usb:1:2")) << what;
        }
    }
}

TEST(CliCapture, SeveralPadsStandAtAnAddressEachAndReplayTogether) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(400, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    const std::string capture = dir.File("two.pcapng");
    const RunResult recorded =
        RunCli(dir, {"--simulate", "flash,version=300", "--simulate", "packet,version=300", "--all", "--yes",
                     "--transcript", capture, "update", fw});
    ASSERT_EQ(recorded.status, 0) << Describe(recorded);
    // The pads are opened at once, each on its thread: the first opened gets address 2.
    if (const std::string tshark = WiresharkTool("tshark"); !tshark.empty()) {
        // tshark is optional here, unlike in the tests that start with REQUIRE_TOOL: without it
        // this check is passed over and the replay below is still tested.
        const RunResult named = RunProgram(tshark.c_str(), dir,
                                           {"-r", capture, "-Y", "usb.idVendor", "-T", "fields", "-e",
                                            "usb.idProduct", "-e", "usb.device_address"});
        EXPECT_TRUE(named.out == "0x3208\t2\n0x5750\t3\n" || named.out == "0x5750\t2\n0x3208\t3\n")
            << Describe(named);
    }
    const RunResult r = RunCli(dir, {"--json", "--replay", capture, "--all", "--yes", "update", fw});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Has(r.out, R"("reason":"2 of 2 gamepads upgraded")")) << Describe(r);
    // Which pad got which address differs from run to run, so the product ids and the paths are
    // looked for separately and not as pairs.
    for (const char* pid : {"3208", "5750"}) {
        EXPECT_TRUE(Has(r.out, FormatString(R"(","vid":"3a7e","pid":"%s")", pid))) << Describe(r);
    }
    EXPECT_TRUE(Has(r.out, R"({"event":"device","path":"usb:1:2",)")) << Describe(r);
    EXPECT_TRUE(Has(r.out, R"({"event":"device","path":"usb:1:3",)")) << Describe(r);
}

TEST(CliCapture, ACaptureEditedByOneByteFailsNamingTheReportAndItsFrame) {
    TempDir dir;
    const std::string capture = dir.File("packet.pcap");
    ASSERT_EQ(Rerecord(dir, "packet-update", Fixture("packet-update.jsonl"), capture).status, 0);
    // The 4th interrupt OUT submit (a report written): byte 20 of its report, 19 of its data.
    std::string bytes = ReadFile(capture);
    // Walks the pcap file by hand: 24 bytes of file header, then for each frame a 16-byte record
    // header and its data. The first frame's data therefore starts at byte 40.
    size_t at = 24;
    size_t frame = 0;
    size_t outs = 0;
    size_t edited = 0;
    while (at + 16 <= bytes.size() && edited == 0) {
        // Counted from 1, as the tool's message numbers frames. The loop stops once `edited` is
        // set, so `frame` keeps the number of the edited one.
        ++frame;
        // The captured length stands at byte 8 of the record header, low byte first. Only its two
        // low bytes are read, which is enough for frames under 65536 bytes. The shift binds
        // tighter than the |, so bytes 2c 01 give 300.
        const auto length = static_cast<size_t>(static_cast<uint8_t>(bytes[at + 8]) |
                                                static_cast<uint8_t>(bytes[at + 9]) << 8);
        const size_t data = at + 16;
        // In the usbmon header, byte 8 is the event ('S' for a submit), byte 9 the transfer type
        // (1 for interrupt) and byte 10 the endpoint with its direction. ++outs comes last in the
        // condition, so it counts only frames that match all three. The report's data follows the
        // 64-byte header.
        if (bytes[data + 8] == 'S' && bytes[data + 9] == 1 && bytes[data + 10] == 0x01 && ++outs == 4)
            edited = data + 64 + 19;
        at = data + length;
    }
    // 0 can mean "not found" because that offset lies in the file header, where no report can be.
    ASSERT_NE(edited, 0u);
    const auto original = static_cast<uint8_t>(bytes[edited]);
    bytes[edited] = static_cast<char>(original ^ 0x01);
    const std::string path = dir.Write("edited.pcap", std::vector<uint8_t>(bytes.begin(), bytes.end()));

    const RunResult r = RunCli(dir, {"--replay", path, "--yes", "update", Fixture("packet-update.dat")});
    EXPECT_EQ(r.status, 1) << Describe(r);
    EXPECT_TRUE(Has(r.out, "Firmware update failure\n")) << Describe(r);
    // "Expected" is the edited byte, since the replay goes by the file, and "got" is the original
    // one, which the tool still writes. The frame named is that of the submit, not of its
    // completion.
    EXPECT_TRUE(Has(
        r.err, FormatString("brivon-update-cli: replay: report 4 written to usb:1:2 differs from frame %zu "
                            "of %s at byte 20: expected 0x%02x, got 0x%02x; the replayed gamepad stops "
                            "answering\n",
                            frame, path.c_str(), original ^ 0x01, original)))
        << Describe(r);
}

// ---- captures made by Wireshark's text2pcap ----

constexpr uint8_t kPad = 5;
// Both devices are on bus 1, so the tool's messages call them 1:3 and, for the pad, 1:5.
constexpr uint8_t kOther = 3;

// The recorded update as a machine's bus shows it: another device (1234:5678, which sends and takes
// 64-byte reports too) beside the pad at 1:5; the pad's enumeration (at address 0 first, as the
// kernel asks it); a report it sent to whoever had it open before the tool, taken back when that
// reader closed it; the tool's first request 1.2 s after it opened the pad, so the poll waits that
// long; every fifth report written as SET_REPORT; one write that stalled, sent again; an answer
// preceded by an empty completion and one that failed.
usb::Capture UpdateOnABus(int link, const Recording& recorded, bool enumerated) {
    usb::Capture c(link);
    // As long as a real report, so its length alone does not give it away. If the reader took one
    // of these for part of the exchange, the replayed update would no longer match the recording.
    const usb::Bytes noise(64, 0xEE);
    c.Enumerate(kOther, 0x1234, 0x5678, 0);
    // PollIn returns the id of the pending transfer, and CompleteIn needs it to pair the answer
    // with that poll. Each completed poll must be followed by a new one before the next answer.
    uint64_t otherPoll = c.PollIn(kOther, 0);
    if (enumerated) {
        // A device descriptor has the vendor and product ids at bytes 8 to 11, low byte first: 7e
        // 3a is 3a7e and 08 32 is 3208. Address 0 is where a device answers until it is given its
        // own.
        c.ControlIn(0, 0x0100, {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x7e, 0x3a, 0x08, 0x32, 0, 1, 0, 0, 0, 1},
                    100);
        c.Enumerate(kPad, 0x3a7e, Has(recorded.path, "packet") ? 0x5750 : 0x3208, 200);
    }
    const uint64_t before = c.PollIn(kPad, 300);
    // This is the one report that the tests expect to be noted as sent before the pad was opened.
    // The cancelled poll after it marks the earlier reader's close.
    c.CompleteIn(before, kPad, 400, noise);
    c.CompleteIn(c.PollIn(kPad, 400), kPad, 500, {}, usb::kUnlinked);
    uint64_t poll = c.PollIn(kPad, 1000);  // the tool opens it
    // Shifts the recording so that its first report falls 1.2 s after the poll at 1000: with a
    // first time of 500, start is 1,200,500 and the report is at 1,201,000. The recording must
    // hold at least one report, as front() and back() are used.
    const uint64_t start = 1000 + 1'200'000 - recorded.reports.front().timeUs;
    size_t outs = 0;
    size_t ins = 0;
    for (const Report& r : recorded.reports) {
        const uint64_t t = start + r.timeUs;
        if (r.out) {
            ++outs;
            // The stalled copy goes out just before the good one. A reader that took both would
            // expect the third report twice, and the tool's next write would not match.
            if (outs == 3) c.Out(kPad, t, r.payload, usb::kStall);
            if (outs % 5 == 0) {
                c.SetReport(kPad, t, r.payload);
            } else {
                c.Out(kPad, t, r.payload);
            }
            if (outs % 7 == 0) {
                c.Out(kOther, t, noise);
                c.CompleteIn(otherPoll, kOther, t, noise);
                otherPoll = c.PollIn(kOther, t);
            }
            continue;
        }
        // Before the second answer, one poll completes empty and the next fails although it
        // carries data. Each uses up its poll, so a new one is submitted after it. With the
        // stalled write this makes two failed transfers and one empty.
        if (++ins == 2) {
            c.CompleteIn(poll, kPad, t, {});
            poll = c.PollIn(kPad, t);
            c.CompleteIn(poll, kPad, t, noise, usb::kProtocolError);
            poll = c.PollIn(kPad, t);
        }
        c.CompleteIn(poll, kPad, t, r.payload);
        poll = c.PollIn(kPad, t);
    }
    // The open poll is taken back 1 ms after the last report, as happens when the tool closes the
    // pad.
    c.CompleteIn(poll, kPad, start + recorded.reports.back().timeUs + 1000, {}, usb::kUnlinked);
    return c;
}

std::string Text2pcap(const TempDir& dir, const std::string& text2pcap, const usb::Capture& c,
                      const std::string& name) {
    // The capture is written as a hex dump with a time for each packet, which text2pcap turns into
    // a real capture file of the given link type.
    const std::string text = c.HexDump();
    const std::string dump = dir.Write(name + ".txt", std::vector<uint8_t>(text.begin(), text.end()));
    const std::string out = dir.File(name);
    std::vector<std::string> args = {"-q", "-t", "%H:%M:%S.%f", "-l", std::to_string(c.LinkType())};
    // The name's ending picks the format: only .pcap asks for it with -F, and any other name gets
    // text2pcap's default.
    if (name.ends_with(".pcap")) args.insert(args.end(), {"-F", "pcap"});
    args.insert(args.end(), {dump, out});
    const RunResult r = RunProgram(text2pcap.c_str(), dir, args);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the path is still returned, and the caller's replay fails too.
    EXPECT_EQ(r.status, 0) << Describe(r);
    return out;
}

TEST(CliCapture, ATextToPcapCaptureOfABusWithAnotherDeviceReplaysToSuccess) {
    REQUIRE_TOOL(text2pcap, "text2pcap");
    TempDir dir;
    struct Case {
        const char* fixture;
        int link;
        const char* file;
    } const cases[] = {
        {"flash-update", usb::kUsbmon, "flash-usbmon.pcapng"},
        {"packet-update", usb::kUsbmonShort, "packet-usbmon48.pcap"},
        {"flash-group-update", usb::kUsbPcap, "group-usbpcap.pcapng"},
    };
    // Each recording is laid out with a different link type, so all three header layouts that the
    // reader knows are covered, in both file formats.
    for (const Case& c : cases) {
        const Recording recorded = ReadRecording(Fixture(std::string(c.fixture) + ".jsonl"));
        const std::string capture = Text2pcap(dir, text2pcap, UpdateOnABus(c.link, recorded, true), c.file);
        const RunResult r =
            RunCli(dir, {"--replay", capture, "--yes", "update", Fixture(std::string(c.fixture) + ".dat")});
        EXPECT_EQ(r.status, 0) << c.file << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.out, "Firmware upgraded!\n")) << c.file << "\n" << Describe(r);
        // With the colon this matches only messages about a replay that went off course. The notes
        // checked below have the file's path between "--replay" and the colon, so they do not
        // match.
        EXPECT_FALSE(Has(r.err, "replay:")) << c.file << "\n" << Describe(r);
        // What was left out is said, each kind once.
        const std::string said = "brivon-update-cli: --replay " + capture + ": ";
        // The counts follow from UpdateOnABus: the stalled write and the failed completion, the
        // one empty completion, and the report to the earlier reader. The polls that were taken
        // back count as none of these.
        for (const std::string& line :
             {said + "2 transfers of usb:1:5 that failed were not used\n",
              said + "1 transfers of usb:1:5 without data were not used\n",
              said + "1 reports usb:1:5 sent before it was opened were not used\n"}) {
            EXPECT_TRUE(Has(r.err, line)) << c.file << ": " << line << Describe(r);
        }
        // The number of the other device's frames depends on how many writes the recording has, so
        // only the end of the line is checked.
        EXPECT_TRUE(Has(r.err, " frames of 1 other devices were not used\n")) << c.file << "\n"
                                                                              << Describe(r);
    }
}

TEST(CliCapture, ACaptureWithoutTheEnumerationTakesThePadNamedByItsBusAndAddress) {
    REQUIRE_TOOL(text2pcap, "text2pcap");
    TempDir dir;
    const Recording recorded = ReadRecording(Fixture("flash-update.jsonl"));
    const std::string capture =
        Text2pcap(dir, text2pcap, UpdateOnABus(usb::kUsbmon, recorded, false), "late.pcapng");
    const std::string fw = Fixture("flash-update.dat");

    // Without an enumeration nothing says which device is a gamepad, so the run must end as bad
    // usage and list the addresses the user can choose from.
    const RunResult unnamed = RunCli(dir, {"--replay", capture, "--yes", "update", fw});
    EXPECT_EQ(unnamed.status, 2) << Describe(unnamed);
    EXPECT_TRUE(Has(unnamed.err,
                    "it holds no gamepad's enumeration (the capture was started after the gamepad was "
                    "plugged in): name the gamepad with --device BUS:ADDRESS"))
        << Describe(unnamed);
    EXPECT_TRUE(Has(unnamed.err, ": 1:5 (")) << Describe(unnamed);
    EXPECT_FALSE(Has(unnamed.err, "1:3 (")) << "the other device was enumerated: it is no gamepad\n"
                                            << Describe(unnamed);

    // Both spellings, one with leading zeros, must select the same device, and the message gives
    // it as 1:5 for either.
    for (const char* device : {"1:5", "usb:001:005"}) {
        const RunResult named = RunCli(dir, {"--replay", capture, "--device", device, "--yes", "update", fw});
        EXPECT_EQ(named.status, 0) << device << "\n" << Describe(named);
        EXPECT_TRUE(Has(named.err,
                        "it holds no enumeration of the device at 1:5: the first report written to it "
                        "(frame "))
            << Describe(named);
        EXPECT_TRUE(Has(named.err, ") is a flash gamepad's request, so it is replayed as 3a7e:3208\n"))
            << Describe(named);
        EXPECT_TRUE(Has(named.out, "Firmware upgraded!\n")) << Describe(named);
    }
    struct Refused {
        const char* device;
        // The first device was enumerated, so its ids are known and rule it out even when it is
        // named. The second address occurs nowhere in the capture.
        const char* message;
    } const refused[] = {
        {"1:3", "the device at 1:3 is 1234:5678, not a gamepad"},
        {"1:9", "it holds no report of a device at 1:9"},
    };
    for (const Refused& c : refused) {
        const RunResult r = RunCli(dir, {"--replay", capture, "--device", c.device, "--yes", "update", fw});
        EXPECT_EQ(r.status, 2) << c.device << "\n" << Describe(r);
        EXPECT_TRUE(Has(r.err, "--replay " + capture + ": " + c.message + "\n")) << Describe(r);
    }
}

TEST(CliCapture, ACaptureThatCannotBeReplayedIsBadUsageSaidInBothLanguages) {
    REQUIRE_TOOL(text2pcap, "text2pcap");
    TempDir dir;
    // An Ethernet capture, a pcap header over garbage, a capture of no gamepad.
    const std::string ethernet = dir.File("ethernet.pcapng");
    // A single packet of two bytes, aa bb, at offset 0000. Without -l, text2pcap gives the file
    // the Ethernet link type.
    const std::string dump = dir.Write("eth.txt", {'0', '0', '0', '0', ' ', 'a', 'a', ' ', 'b', 'b', '\n'});
    ASSERT_EQ(RunProgram(text2pcap.c_str(), dir, {"-q", dump, ethernet}).status, 0);
    usb::Bytes garbage = usb::Capture(usb::kUsbmon).Pcap();
    // Byte 4 is the low byte of the major version, right behind the four bytes of the magic
    // number. The magic stays intact, so the file is still recognised as pcap.
    garbage[4] = 0x77;  // a version no pcap has
    usb::Capture keyboard(usb::kUsbmon);
    keyboard.Enumerate(kOther, 0x1234, 0x5678, 0);
    // An enumerated device that is no gamepad and sends reports of 8 bytes: the file is a proper
    // USB capture, with nothing in it to replay.
    keyboard.CompleteIn(keyboard.PollIn(kOther, 0), kOther, 10, usb::Bytes(8, 1));
    struct Case {
        std::string path;
        const char* english;
        const char* chinese;
    } const cases[] = {
        {ethernet,
         "link type 1 (EN10MB) is no USB capture the tool replays: usbmon (220, 189) or USBPcap (249)",
         "链路类型 1（EN10MB）不是工具能回放的 USB 抓包"},
        {dir.Write("garbage.pcap", garbage),
         "not a capture libpcap can read: ", "不是 libpcap 能读取的抓包文件："},
        {dir.Write("keyboard.pcap", keyboard.Pcap()), "it holds no report exchanged with a gamepad",
         "其中没有与手柄交换的报告"},
    };
    for (const Case& c : cases) {
        // The command is only `list`, so the refusal comes from reading the capture and not from
        // an update. For the garbage file the expected text ends at the colon, as libpcap's own
        // words follow.
        const RunResult en = RunCli(dir, {"--replay", c.path, "list"});
        EXPECT_EQ(en.status, 2) << c.path << "\n" << Describe(en);
        EXPECT_TRUE(Has(en.err, "brivon-update-cli: --replay " + c.path + ": " + c.english)) << Describe(en);
        // This LANG replaces the English one that every run is given by default.
        const RunResult zh = RunCli(dir, {"--replay", c.path, "list"}, {"LANG=zh_CN.UTF-8"});
        EXPECT_EQ(zh.status, 2) << Describe(zh);
        EXPECT_TRUE(Has(zh.err, c.chinese)) << Describe(zh);
    }
}

// On the real clock, at a real pad's pace: each answer 40 ms after its request, the host's poll for
// it waiting since the pad was opened 1.2 s before. The answers are released at their completion's
// time after the request, not at the poll's.
TEST(CliCapture, ACaptureReplaysAtThePadsPaceOnTheRealClock) {
    TempDir dir;
    const Recording recorded = ReadRecording(Fixture("flash-update.jsonl"));
    usb::Capture c(usb::kUsbmon);
    c.Enumerate(kPad, 0x3a7e, 0x3208, 0);
    uint64_t poll = c.PollIn(kPad, 0);
    uint64_t t = 1'200'000;
    size_t outs = 0;
    for (const Report& r : recorded.reports) {
        // Only writes are counted, and the third ends the loop, so the capture holds two requests
        // with their answers.
        if (r.out && ++outs > 2) break;  // the version query's two exchanges
        if (r.out) {
            c.Out(kPad, t, r.payload);
            continue;
        }
        // Time moves on inside the call, so the answer is stamped 40 ms after its request. The
        // first request is at 1,200,000 and its answer at 1,240,000; the second request is at
        // 1,241,000 and its answer at 1,281,000.
        c.CompleteIn(poll, kPad, t += 40'000, r.payload);
        poll = c.PollIn(kPad, t);
        t += 1000;
    }
    const std::string capture = dir.Write("slow.pcap", c.Pcap());
    const auto start = std::chrono::steady_clock::now();
    // Turns off the virtual clock that a run has by default. With it on, the waits would take no
    // real time and the measurement below would mean nothing.
    const RunResult r = RunCli(dir, {"--replay", capture, "version"}, {"BRIVON_SIM_VIRTUAL_CLOCK=0"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "Brivon Update v2.30(GamePad V1.30)\n") << Describe(r);
    EXPECT_EQ(r.err, "") << Describe(r);
    // Two answers of 40 ms each give the lower bound. There is no upper one, since a busy machine
    // may take longer.
    EXPECT_GE(took, std::chrono::milliseconds(80)) << "each answer comes 40 ms after its request";
}

// ---- the reader's rules, on pcap files built here ----

struct ReadOut {
    // Holds no value when the capture was refused, and `problem` then tells why. `notes` lists
    // what was left out of a capture, with the count as the first argument of each note.
    std::optional<std::vector<cli::RecordedDevice>> devices;
    cli::TranscriptProblem problem;
    std::vector<cli::CaptureNote> notes;

    bool Noted(cli::Msg what, const std::string& count) const {
        for (const cli::CaptureNote& n : notes) {
            if (n.what == what && !n.args.empty() && n.args[0] == count) return true;
        }
        return false;
    }
    // Each report of the one pad as its direction and first payload byte: "o1 i2 ..."
    std::string Reports() const {
        std::string text;
        if (!devices || devices->size() != 1) return "(not one pad)";
        for (const cli::RecordedReport& r : devices->front().reports) {
            // bytes[0] is the report id, so the first payload byte is bytes[1]. An output report
            // 00 01 becomes "o1" and an input report 00 03 becomes "i3".
            text += FormatString("%s%c%x", text.empty() ? "" : " ", r.out ? 'o' : 'i', r.bytes[1]);
        }
        return text;
    }
};

ReadOut Read(usb::Bytes file, const cli::CaptureRequest& request = {}) {
    ReadOut out;
    // The stream reads straight from `file`, which is this function's own copy and so outlives the
    // call to ReadCapture.
    std::FILE* f = ::fmemopen(file.data(), file.size(), "rb");
    out.devices = cli::ReadCapture(f, request, out.problem, out.notes);
    return out;
}

// Only the first byte differs between these reports, which is all that ReadOut::Reports shows, so
// each one can be told apart in the expected text.
usb::Bytes Report1(uint8_t first) {
    usb::Bytes b(64, 0);
    b[0] = first;
    return b;
}

// A pad at address 5, enumerated, polled (opened); `then` adds its exchange.
template <typename Then>
usb::Bytes PadCapture(Then then, int link = usb::kUsbmon, bool opened = true) {
    usb::Capture c(link);
    c.Enumerate(kPad, 0x3a7e, 0x3208, 0);
    // When not opened, the id stands for a poll submitted before the capture began: the capture
    // gets its completion but no submit, so nothing shows when the pad was opened.
    uint64_t poll = opened ? c.PollIn(kPad, 10) : 0x99;
    then(c, poll);
    return c.Pcap();
}

TEST(CaptureReader, TakesEachReportAsTheToolExchangedIt) {
    if (!cli::CanReadCaptures()) GTEST_SKIP() << "built without libpcap";
    using usb::Capture;
    struct Case {
        const char* what;
        usb::Bytes file;
        const char* reports;
    };
    const Case cases[] = {
        {"a write that failed is none the tool made", PadCapture([](Capture& c, uint64_t poll) {
             c.Out(kPad, 20, Report1(1), usb::kStall);
             c.Out(kPad, 21, Report1(2));
             c.CompleteIn(poll, kPad, 22, Report1(3));
         }),
         "o2 i3"},
        {"a report read after the pad was opened and before the first write is the tool's",
         PadCapture([](Capture& c, uint64_t poll) {
             c.CompleteIn(poll, kPad, 15, Report1(7));
             c.Out(kPad, 20, Report1(1));
             c.CompleteIn(c.PollIn(kPad, 15), kPad, 22, Report1(3));
         }),
         "i7 o1 i3"},
        {"without the opening in the capture, one before the first write is not",
         PadCapture(
             [](Capture& c, uint64_t poll) {
                 // The same exchange as in the case before, but without the first poll's submit.
                 // The early report 7 can then not be told from one meant for another reader, and
                 // is dropped.
                 c.CompleteIn(poll, kPad, 15, Report1(7));
                 c.Out(kPad, 20, Report1(1));
                 c.CompleteIn(c.PollIn(kPad, 15), kPad, 22, Report1(3));
             },
             usb::kUsbmon, false),
         "o1 i3"},
        {"SET_REPORT writes an output report; a feature report is none",
         PadCapture([](Capture& c, uint64_t poll) {
             c.SetReport(kPad, 20, Report1(1));
             // The last argument is the HID report type: 3 is a feature report, 2 an output
             // report. Only the latter is something the tool wrote, so 2 does not appear in the
             // result.
             c.SetReport(kPad, 21, Report1(2), 3);
             c.CompleteIn(poll, kPad, 22, Report1(3));
         }),
         "o1 i3"},
        {"USBPcap: the data stage of a SET_REPORT, the failed write left out",
         PadCapture(
             [](Capture& c, uint64_t poll) {
                 c.SetReport(kPad, 20, Report1(1), 2, usb::kStall);
                 c.SetReport(kPad, 21, Report1(2));
                 c.CompleteIn(poll, kPad, 22, Report1(3));
             },
             usb::kUsbPcap),
         "o2 i3"},
        {"a report longer than 64 bytes, or cut short by the capture, is left out",
         PadCapture([](Capture& c, uint64_t poll) {
             c.Out(kPad, 20, Report1(1));
             // One byte over the 64 of a report, so it cannot be one. The poll it used up is
             // replaced by the next line.
             c.CompleteIn(poll, kPad, 21, usb::Bytes(65, 4));
             poll = c.PollIn(kPad, 21);
             c.CompleteIn(poll, kPad, 22, Report1(5));
             c.CutLast(64 + 10);
             c.CompleteIn(c.PollIn(kPad, 22), kPad, 23, Report1(3));
         }),
         "o1 i3"},
        {"a report shorter than 64 bytes is padded with zeros", PadCapture([](Capture& c, uint64_t poll) {
             c.Out(kPad, 20, usb::Bytes{9});
             c.CompleteIn(poll, kPad, 22, Report1(3));
         }),
         "o9 i3"},
        {"another device enumerated at the pad's address is not the pad",
         PadCapture([](Capture& c, uint64_t poll) {
             c.Out(kPad, 20, Report1(1));
             c.CompleteIn(poll, kPad, 22, Report1(3));
             // From here the address belongs to 1234:5678, so the write after it is not added to
             // the pad's reports, and the pad stays the only device found.
             c.Enumerate(kPad, 0x1234, 0x5678, 30);
             c.Out(kPad, 40, Report1(6));
         }),
         "o1 i3"},
    };
    for (const Case& c : cases) {
        const ReadOut r = Read(c.file);
        ASSERT_TRUE(r.devices) << c.what << ": " << static_cast<int>(r.problem.what);
        EXPECT_EQ(r.Reports(), c.reports) << c.what;
        EXPECT_EQ(r.devices->front().path, "usb:1:5") << c.what;
        EXPECT_TRUE(r.devices->front().frames) << c.what;
    }
}

TEST(CaptureReader, SaysWhatItLeftOutAndKeepsWhatCameBeforeACut) {
    if (!cli::CanReadCaptures()) GTEST_SKIP() << "built without libpcap";
    usb::Bytes file = PadCapture([](usb::Capture& c, uint64_t poll) {
        c.Out(kPad, 20, Report1(1));
        c.CompleteIn(poll, kPad, 21, Report1(3));
        c.CompleteIn(c.PollIn(kPad, 21), kPad, 22, {});
        c.Out(kPad, 30, Report1(2));
    });
    // A completion of a write carries no data, so its record is 16 + 64 = 80 bytes. The other 40
    // come off the submit before it, which leaves 104 of its 144 bytes, so write 2 is lost and the
    // reports before it stay.
    file.resize(file.size() - 80 - 40);  // the last write's completion, and into its submit
    const ReadOut r = Read(file);
    ASSERT_TRUE(r.devices);
    EXPECT_EQ(r.Reports(), "o1 i3");
    EXPECT_TRUE(r.Noted(cli::Msg::CaptureSkippedEmpty, "1"));
    // Frame 11 is the one the file ends in: 5 is the poll, 6 and 7 the write, 8 the answer, 9 the
    // next poll, 10 its empty completion and 11 the cut submit.
    EXPECT_TRUE(r.Noted(cli::Msg::CaptureCutShort, "11"))
        << "frames: 4 of enumeration, the poll, 2 + 2 + 1 + 1 of transfers";
}

}  // namespace
}  // namespace brivon::test
