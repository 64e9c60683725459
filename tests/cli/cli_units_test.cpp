// The parts of the command-line tool that need no process of their own: its message catalogue,
// the order of versions its confirmation names, what it makes of text from outside, the
// transcript reader, and update --all on a HID system the test watches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Charset.h"
#include "cli/CliCommands.h"
#include "cli/Messages.h"
#include "cli/PadCommands.h"
#include "cli/TranscriptReader.h"
#include "cli/Versions.h"
#include "common/VersionWord.h"
#include "frontend/FrontEnd.h"
#include "ports/ForwardingHidSystem.h"
#include "sim/SimulatedGamepad.h"
#include "sim/VirtualClock.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

using cli::Msg;

// Takes three characters from each opening brace, so it expects one-digit figures: "{1} of {0}"
// gives {0} and {1}. Sorting lets a translation put its figures in another order, while a repeated
// figure stays repeated, so both texts must use each one equally often.
std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        found.push_back(text.substr(at, 3));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(CliMessages, EveryMessageHasBothLanguagesWithTheSameFigures) {
    // Msg::Count bounds the loop, so a message added before it is covered without a change here,
    // as long as the enumerators run from 0 without gaps.
    for (int i = 0; i < static_cast<int>(Msg::Count); ++i) {
        const std::string english = cli::MessageText(static_cast<Msg>(i), false);
        const std::string chinese = cli::MessageText(static_cast<Msg>(i), true);
        EXPECT_FALSE(english.empty()) << i;
        EXPECT_NE(english, chinese) << "message " << i << " is not translated: " << english;
        EXPECT_EQ(Placeholders(english), Placeholders(chinese)) << english << "\n" << chinese;
    }
    const cli::Messages english(false);
    const cli::Messages chinese(true);
    EXPECT_EQ(english(Msg::CommandNeedsFile, {"info"}), "info needs a firmware file: info FILE");
    EXPECT_EQ(chinese(Msg::Failed, {"x"}), "更新失败：x");
    // 2 is ENOENT and has a text of its own; 9999 has none and falls back to a sentence that
    // carries the number.
    EXPECT_EQ(chinese.SystemReason(2), "没有那个文件或目录");
    EXPECT_EQ(chinese.SystemReason(9999), "系统错误 9999");
    EXPECT_NE(std::string(english.Help()), chinese.Help());
}

TEST(CliVersions, AFilesFirmwareAgainstThePads) {
    using cli::VersionRelation;
    // The relation is the file's version as seen from the pad's: 137 against 130 is Newer.
    struct Case {
        uint32_t file;
        uint32_t pad;
        VersionRelation relation;
    } const cases[] = {
        {137, 130, VersionRelation::Newer},
        {130, 137, VersionRelation::Older},
        {130, 130, VersionRelation::Same},
        {MakeVersionWord(130, 2), 130, VersionRelation::Older},  // a beta before its release
        {130, MakeVersionWord(130, 2), VersionRelation::Newer},  // the release after its beta
        {MakeVersionWord(130, 3), MakeVersionWord(130, 2),
         VersionRelation::Newer},                                // later betas after earlier
        {MakeVersionWord(131, 1), 130, VersionRelation::Newer},  // a beta of a later version
        {MakeVersionWord(130, 2), MakeVersionWord(130, 2), VersionRelation::Same},
        {100, kNoValidFirmware, VersionRelation::Unknown},
        {100, kVersionNotRead, VersionRelation::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::RelationOf(c.file, c.pad), c.relation) << std::hex << c.file << " against " << c.pad;
    }
    // The number counts hundredths, so 314 shows as 3.14; 5 shows as 0.05, which fails if the
    // fraction loses its leading zero.
    EXPECT_EQ(cli::VersionText(MakeVersionWord(314, 2)), "3.14 beta2");
    EXPECT_EQ(cli::VersionText(5), "0.05");
}

// ---- text from outside ----

TEST(CliOutsideText, WhatIsNotTextToShowIsEscapedAndOnlyThat) {
    using cli::Outside;
    // Only the parts wrapped in Outside may be escaped; what stands around them has to come
    // through unchanged, which is why several cases mix the two.
    struct Case {
        std::string text;
        std::string shown;
    } const cases[] = {
        {"plain " + Outside("pad 3") + " text", "plain pad 3 text"},
        {"中文 " + Outside("固件.dat"), "中文 固件.dat"},  // UTF-8 text passes
        {Outside("\x1b]0;owned\x07"), "\\x1b]0;owned\\x07"},
        {Outside("a\nb\tc\rd"), "a\\x0ab\\x09c\\x0dd"},  // from outside, a line end is escaped
        {"own\nlines\tstay", "own\nlines\tstay"},        // the tool's own keep theirs
        {Outside("del\x7f c1\xc2\x9b"), "del\\x7f c1\\xc2\\x9b"},
        {Outside("bad\xff\xc3(\xe2\x82"), "bad\\xff\\xc3(\\xe2\\x82"},     // not UTF-8
        {Outside("\xed\xa0\x80 \xc0\xaf"), "\\xed\\xa0\\x80 \\xc0\\xaf"},  // a surrogate, an overlong form
        {Outside(""), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::ToOutputCharset(c.text), c.shown) << c.shown;
    }
    // JSON gets what came, as it came.
    EXPECT_EQ(cli::Unmarked("at " + Outside("a\x1b\xff") + ": " + Outside("b")), "at a\x1b\xff: b");
    EXPECT_EQ(cli::Unmarked("no marks"), "no marks");
}

// ---- the transcript reader ----

// A source that gives the text in pieces of `step` bytes.
cli::TranscriptSource Pieces(const std::string& text, size_t step) {
    // The offset is behind a shared pointer because the lambda's call operator is const, and so
    // that a copy of the source reads on from the same place. The text itself is captured by value
    // and so outlives the caller's string.
    auto at = std::make_shared<size_t>(0);
    return [text, step, at](char* buffer, size_t size) -> int64_t {
        // The smallest of the piece, the reader's buffer and what is left: ten bytes in steps of
        // seven come as 7, 3 and then 0, which tells the reader that the text has ended.
        const size_t n = std::min({step, size, text.size() - *at});
        std::copy_n(text.data() + *at, n, buffer);
        *at += n;
        return static_cast<int64_t>(n);
    };
}

TEST(CliTranscriptReader, LinesReadInAnyPiecesGiveTheSameGamepads) {
    const std::string report(130, 'a');
    // The text varies what a reader may meet: a CRLF and bare line ends, an empty line, upper-case
    // hex, keys in another order, a report without t_us and a last line that is not terminated.
    const std::string text =
        "{\"dir\":\"device\",\"device\":\"p1\",\"vid\":\"3a7e\",\"pid\":\"3208\"}\r\n"
        "{\"dir\":\"device\",\"device\":\"p2\",\"vid\":\"3A7E\",\"pid\":\"5750\"}\n\n"
        "{\"dir\":\"out\",\"device\":\"p2\",\"report\":\"" +
        report +
        "\",\"t_us\":7}\n"
        "{\"report\":\"" +
        report + "\",\"dir\":\"in\",\"device\":\"p1\"}";  // no line end
    // A step of 1 splits every token, and the CRLF too; the largest exceeds the whole text, so
    // there only the reader's own buffer limits a piece.
    for (const size_t step : {size_t{1}, size_t{7}, size_t{64}, size_t{1} << 20}) {
        SCOPED_TRACE(step);
        cli::TranscriptProblem problem;
        const auto devices = cli::ReadTranscript(Pieces(text, step), problem);
        ASSERT_TRUE(devices) << problem.line << " " << static_cast<int>(problem.what);
        ASSERT_EQ(devices->size(), 2u);
        EXPECT_EQ((*devices)[0].path, "p1");
        EXPECT_EQ((*devices)[1].productId, 0x5750);
        ASSERT_EQ((*devices)[1].reports.size(), 1u);
        EXPECT_TRUE((*devices)[1].reports[0].out);
        EXPECT_EQ((*devices)[1].reports[0].timeUs, 7u);
        EXPECT_EQ((*devices)[1].reports[0].line, 4u);
        ASSERT_EQ((*devices)[0].reports.size(), 1u);
        EXPECT_FALSE((*devices)[0].reports[0].timeUs);
        EXPECT_EQ((*devices)[0].reports[0].line, 5u);
        // 130 hex digits make 65 bytes, so index 64 is the report's last byte and shows that
        // nothing was cut off.
        EXPECT_EQ((*devices)[0].reports[0].bytes[64], 0xAA);
    }
    // A source that fails is said as such.
    cli::TranscriptProblem problem;
    EXPECT_FALSE(cli::ReadTranscript([](char*, size_t) -> int64_t { return -1; }, problem));
    EXPECT_EQ(problem.what, Msg::ReplayUnreadable);
}

// ---- update --all, in this process ----

// A simulated HID system of `descriptions` under the tool's console, whose output is kept.
struct AllRun {
    explicit AllRun(const std::vector<std::string>& descriptions) {
        sim::DescriptionError error;
        size_t refused = 0;
        hid = frontend::MakeSimulatedHidSystem(descriptions, clock, error, refused);
        options.yes = true;
        options.all = true;
    }
    // Closing a tmpfile also deletes it. The input stream is the process's own stdin and is left
    // open. The unique_ptr member makes the struct non-copyable, so no second object can close the
    // same files.
    ~AllRun() {
        std::fclose(streams.out);
        std::fclose(streams.err);
    }
    // Takes the HID system as a parameter so that a test can put a watching wrapper around `hid`;
    // the clock stays the one the simulated pads were made with.
    cli::CommandResult Update(IHidSystem& through, const std::string& file) {
        cli::Console console(streams, say, clock, false);
        cli::PadContext ctx{console, through, clock, options};
        return cli::UpdateAllCommand(ctx, file);
    }
    // The flush and the rewind are both needed between writing a stream and reading it. Call it
    // after Update has returned; each call gives everything from the start.
    static std::string Text(std::FILE* f) {
        std::fflush(f);
        std::rewind(f);
        std::string text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        return text;
    }

    // Declared before `hid`, which is made with it, so that the clock is destroyed after the pads.
    sim::VirtualClock clock;
    std::unique_ptr<IHidSystem> hid;
    cli::Messages say{false};
    cli::CliOptions options;
    cli::ConsoleStreams streams{std::tmpfile(), std::tmpfile(), stdin};
};

// Each pad's first read waits until every pad has one waiting (or a few seconds have passed):
// versions read one after the other would wait in vain.
class ReadsAtOnce final : public ForwardingHidSystem {
  public:
    ReadsAtOnce(IHidSystem& inner, size_t pads) : ForwardingHidSystem(inner), m_pads(pads) {}
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override {
        {
            // The lock covers only the bookkeeping and is released before the read is passed on;
            // held any longer, it would itself make the reads run one after another.
            std::unique_lock<std::mutex> lock(m_mutex);
            // True only the first time a handle is seen, so later reads pass straight through. The
            // last pad to arrive wakes the others and finds its own condition already met.
            if (m_first.insert(handle).second) {
                m_cv.notify_all();
                // Waiting releases the mutex, which lets the other pads' threads register. The
                // limit is real time, not the virtual clock's. With four pads read in turn, the
                // first three would time out with 1, 2 and 3 handles seen and the count would be
                // 3; a read that timed out still goes on.
                if (!m_cv.wait_for(lock, std::chrono::seconds(10),
                                   [this] { return m_first.size() >= m_pads; })) {
                    ++m_waitedInVain;
                }
            }
        }
        return Inner().ReadReport(handle, report, timeoutMs);
    }
    size_t WaitedInVain() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waitedInVain;
    }

  private:
    const size_t m_pads;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::set<HidHandle> m_first;
    size_t m_waitedInVain = 0;
};

TEST(CliAllInProcess, VersionsOfSeveralPadsAreReadAtOnce) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    AllRun run({"packet,silent", "packet,silent", "packet,silent", "flash,version=130"});
    // The count must equal the number of descriptions above: a larger one would make every first
    // read time out.
    ReadsAtOnce watched(*run.hid, 4);
    const cli::CommandResult result = run.Update(watched, fw);
    EXPECT_EQ(watched.WaitedInVain(), 0u) << "the version reads did not all run at once";
    // One pad upgraded is not enough for success: the three silent ones make the whole run exit
    // with 1.
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.reason, "1 of 4 gamepads upgraded");
    const std::string err = AllRun::Text(run.streams.err);
    for (const char* pad : {"sim:gamepad-packet-1", "sim:gamepad-packet-2", "sim:gamepad-packet-3"}) {
        EXPECT_TRUE(Has(err, std::string("the device ") + pad + " (3a7e:5750) is not answering as a gamepad"))
            << err;
    }
}

TEST(CliAllInProcess, APadAnotherUpdaterHoldsIsNamedBusyAndCounted) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0, fwgen::PatternImage(100))});
    AllRun run({"flash,version=130", "flash,version=130"});
    // The lock is taken before the update starts and never released here, so the second pad is
    // held for the whole run.
    ASSERT_EQ(run.hid->LockDevice("sim:gamepad-flash-2", nullptr), 1);
    const cli::CommandResult result = run.Update(*run.hid, fw);
    EXPECT_EQ(result.exit, 1);
    EXPECT_EQ(result.reason, "1 of 2 gamepads upgraded");
    const std::string out = AllRun::Text(run.streams.out);
    // A held pad must be reported as busy, not as one whose version could not be read.
    EXPECT_FALSE(Has(out, "sim:gamepad-flash-2: the pad's version was not read")) << "not offered: " << out;
    EXPECT_TRUE(
        Has(AllRun::Text(run.streams.err),
            "sim:gamepad-flash-2: the gamepad sim:gamepad-flash-2 is busy: another updater is updating it"));
}

// ---- the last line ----

// Standard output that gets SIGINT as the result line is written, copying what it is given to
// standard error (where the death test reads it).
std::FILE* InterruptedWhileTheResultIsWritten() {
    // Only the write function is set; the null members leave the stream without reading, seeking
    // or a close action of its own.
    cookie_io_functions_t io{};
    io.write = [](void*, const char* bytes, size_t size) -> ssize_t {
        // The bytes carry no terminating zero, hence the string_view. The marker has to arrive
        // within one write call to be found.
        if (std::string_view(bytes, size).find("\"event\":\"result\"") != std::string_view::npos) {
            // raise returns only after a handler has run, so the signal is dealt with before the
            // result line is passed on.
            std::raise(SIGINT);
        }
        return static_cast<ssize_t>(std::fwrite(bytes, 1, size, stderr));
    };
    return ::fopencookie(nullptr, "w", io);
}

TEST(CliLastLine, ASignalAsTheResultIsWrittenLeavesTheStatusItGives) {
    // This style runs the test program afresh for the child instead of only forking, which matters
    // once earlier tests have used threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child turns status 0 into 42 and any other into 43, so neither a death by SIGINT nor an
    // exit from elsewhere with 0 or 130 can pass. The tool's own standard error goes to /dev/null,
    // leaving the copied output for the pattern to match.
    EXPECT_EXIT(
        {
            cli::ConsoleStreams streams;
            streams.out = InterruptedWhileTheResultIsWritten();
            streams.err = std::fopen("/dev/null", "w");
            const int status = cli::RunCli({"--json", "--simulate", "flash", "version"}, streams);
            std::fflush(streams.out);
            std::exit(status == 0 ? 42 : 43);
        },
        testing::ExitedWithCode(42), "\"event\":\"result\".*\"exit\":0");
}

}  // namespace
}  // namespace brivon::test
