// brivon-update-cli as a Unix tool among others: signals during an update, outputs that fail or
// go away, odd files, two updaters on one pad. Signals are sent to an update on the real clock
// (a simulated pad with latency), when a chosen progress line appears.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <limits.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "support/TextFiles.h"

namespace brivon::test {
namespace {

// A run whose standard error the test reads as it comes, to act at a chosen line.
class WatchedRun {
  public:
    // Starts the tool with its standard error on a pipe the test reads, its standard output in a
    // file and `dir` as its working directory. The parent gives up its copy of the pipe's write
    // end after the spawn; while it held one, a read could not report end of file after the tool
    // had ended. If the pipe or the spawn fails, the test is marked failed but the object still
    // exists.
    WatchedRun(const TempDir& dir, std::vector<std::string> args, std::vector<std::string> env = {}) {
        int err[2];
        if (::pipe(err) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        m_err = err[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, dir.File("stdout.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // The tool must not hold a read end of its own pipe: with one open, its writes would still
        // find a reader after the test had closed its end.
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
        // The real clock: the signal must find the update between two exchanges with the pad.
        env.push_back("BRIVON_SIM_VIRTUAL_CLOCK=0");
        if (Spawn(actions, std::move(args), env, m_pid) != 0) ADD_FAILURE() << "cannot start " << kCli;
        ::close(err[1]);
        m_outPath = dir.File("stdout.txt");
    }
    // A test that leaves early through an ASSERT still has its tool running. SIGKILL cannot be
    // caught, so the wait after it ends even while an update holds back other signals.
    ~WatchedRun() {
        if (m_err >= 0) ::close(m_err);
        if (m_pid > 0 && !m_waited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Reads standard error until `text` has appeared (true) or the tool closed it (false).
    bool WaitForText(const std::string& text) {
        // The text is looked for in everything read so far, so a line that arrived during an
        // earlier wait matches at once. Running out of time also gives false, the same as end of
        // file.
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (!Has(m_errText, text) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_err, POLLIN, 0};
            // Waiting in slices of 100 ms lets the loop look at the deadline again even if the
            // tool writes nothing.
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            const ssize_t n = ::read(m_err, buf, sizeof buf);
            // A read of 0 bytes means that the last write end is closed. What was gathered before
            // still counts, hence one more look at the text.
            if (n <= 0) return Has(m_errText, text);
            m_errText.append(buf, static_cast<size_t>(n));
        }
        return Has(m_errText, text);
    }
    // Waits until standard output holds `text`.
    bool WaitForOut(const std::string& text) const {
        // Standard output is a regular file, which poll reports as ready whether or not it has
        // grown, so the file is read again every 5 ms instead.
        const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
        while (!Has(Out(), text) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return Has(Out(), text);
    }
    void Send(int signal) { ::kill(m_pid, signal); }
    // WNOWAIT leaves an ended child to be collected, so Finish can still get its status
    // afterwards. With WNOHANG and no ended child, waitid succeeds and leaves si_pid at 0, which
    // is how "still running" is told from "ended".
    bool Running() const {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // Waits for the end: the exit status, or 128 + the signal that ended it (negated, to tell it
    // from an exit status).
    int Finish() {
        // A text the tool does not write makes this read on to end of file. That completes Err()
        // and keeps the pipe drained, as a tool blocked on a full pipe would not reach its end.
        WaitForText("\x01never\x01");
        int wstatus = 0;
        ::waitpid(m_pid, &wstatus, 0);
        // Once collected, the process id may be given to another process; this keeps the
        // destructor from killing that one.
        m_waited = true;
        // A tool that catches SIGINT and exits by itself with 130 gives 130; one that SIGINT (2)
        // kills gives -(128 + 2) = -130.
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -(128 + WTERMSIG(wstatus));
    }
    const std::string& Err() const { return m_errText; }
    // Reads the file anew at each call, so while the tool runs the result may end in the middle of
    // a line.
    std::string Out() const { return ReadFile(m_outPath); }

  private:
    pid_t m_pid = -1;
    int m_err = -1;
    bool m_waited = false;
    // Grows with each read and is not cleared between waits, so failure messages show the whole of
    // what was read.
    std::string m_errText;
    std::string m_outPath;
};

// A line that is not JSON makes parse throw, which GoogleTest reports as a failure of the test.
// Call it on finished output, since a half-written last line would throw too.
std::vector<nlohmann::json> JsonLines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    for (const std::string& line : Lines(text)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// ---- signals ----

TEST(CliSignals, AnUpdateStopsBetweenTwoExchangesSaysSoAndEndsWithTheSignalsStatus) {
    // The statuses are 128 + the signal: SIGINT 2 gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives
    // 129. They are positive, so Finish must see the tool exit by itself and not be killed by the
    // signal.
    struct Case {
        const char* device;
        int signal;
        int status;
    } const cases[] = {
        {"flash,version=130,latency-us=1000", SIGINT, 130},
        {"packet,family=0x0105,variant=1,type=1,version=137,latency-us=1000", SIGTERM, 143},
        {"flash,version=130,latency-us=1000", SIGHUP, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device + std::string(" signal ") + std::to_string(c.signal));
        TempDir dir;
        // The image is large so that the signal lands well before the end. In chunks of 46 bytes a
        // flash pad takes 870 of them; 20% is reached after 174, which leaves 696 exchanges of at
        // least 1 ms each.
        const std::string fw = dir.WriteFirmware(
            "fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(40000))});
        const std::string transcript = dir.File("t.jsonl");
        WatchedRun run(dir, {"--simulate", c.device, "--yes", "--transcript", transcript, "update", fw});
        // The newlines on both sides make this a whole progress line. An ASSERT, because a signal
        // sent without having seen 20% would test some other moment.
        ASSERT_TRUE(run.WaitForText("\n20%\n")) << run.Err();
        run.Send(c.signal);
        EXPECT_EQ(run.Finish(), c.status) << run.Err();
        // Without this, an update that ran on to its end and only then reported the signal could
        // pass the status check.
        EXPECT_FALSE(Has(run.Err(), "100%")) << run.Err();
        EXPECT_TRUE(Has(run.Err(),
                        "update interrupted: the gamepad holds incomplete firmware and must be updated "
                        "again (it stays in boot mode)"))
            << run.Err();
        EXPECT_TRUE(Has(run.Out(), "Firmware update failure")) << run.Out();
        // Stopped between exchanges: a flash pad's last request was answered; a packet pad's last
        // request was served.
        const std::vector<nlohmann::json> lines = JsonLines(ReadFile(transcript));
        // back() on an empty vector is undefined, so the test has to stop here if nothing was
        // recorded.
        ASSERT_FALSE(lines.empty());
        const bool flash = Has(c.device, "flash");
        EXPECT_EQ(lines.back()["dir"], flash ? "in" : "out") << lines.back();
    }
}

TEST(CliSignals, JsonSaysTheUpdateWasInterrupted) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(40000))});
    WatchedRun run(dir, {"--simulate", "flash,version=130,latency-us=1000", "--json", "--yes", "update", fw});
    // With --json the progress is read from standard output as events, so the test watches the
    // file and not the pipe.
    ASSERT_TRUE(run.WaitForOut("\"percent\":20")) << run.Out();
    run.Send(SIGINT);
    EXPECT_EQ(run.Finish(), 130) << run.Err();
    // Read after Finish, when the last event is complete; the result must be the last one, with
    // nothing written after it.
    const std::vector<nlohmann::json> events = JsonLines(run.Out());
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "result");
    EXPECT_EQ(events.back()["outcome"], "interrupted");
    // The status inside the JSON must agree with the one the process itself ends with, checked
    // above.
    EXPECT_EQ(events.back()["exit"], 130);
}

// The first Ctrl-C asks for an orderly stop, which has to wait for the pad to finish its erase;
// the second must end the process without that wait. The negated status shows that the signal
// itself killed the tool, where an orderly stop exits with a positive 130.
TEST(CliSignals, ASecondCtrlCWhileStoppingEndsAtOnce) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(4000))});
    // Confirmed, the update erases first: an erase that takes the pad a second, which the first
    // Ctrl-C lets end.
    WatchedRun run(dir, {"--simulate", "flash,version=130,latency-us=1000,erase-ms=1000", "--json", "--yes",
                         "update", fw});
    ASSERT_TRUE(run.WaitForOut("\"phase\":\"erasing\"")) << run.Out();
    run.Send(SIGINT);
    // A second SIGINT sent while the first is still pending would merge with it into one, so the
    // tool gets 100 ms to take the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(run.Running()) << "the first Ctrl-C waits for the erase to end";
    run.Send(SIGINT);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Finish(), -(128 + SIGINT)) << run.Err();
    // About 900 ms of the erase are left when the second signal is sent. An end within 700 ms
    // therefore cannot come from having waited for the erase.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(700));
}

TEST(CliSignals, OutsideAnUpdateTheSignalsEndTheToolAsUsual) {
    TempDir dir;
    // A silent pad: the version read waits a second, long enough to be interrupted.
    WatchedRun run(dir, {"--simulate", "flash,silent", "version"});
    // Time for the process to start and reach its read, yet well inside the second that the read
    // waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Send(SIGTERM);
    // Negative: SIGTERM kills the tool by its default action, whereas during an update the same
    // signal gives an exit status of 143.
    EXPECT_EQ(run.Finish(), -(128 + SIGTERM)) << run.Err();
}

TEST(CliSignals, AClosedPipeDoesNotCutTheUpdateShortAndMakesTheStatusNonZero) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(4000))});
    const std::string transcript = dir.File("t.jsonl");
    // update ... 2>&1 | head -n 1: the reader goes away after the first line.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    // If the tool kept this read end, the pipe would still have a reader after the test closed its
    // own, and the tool's writes would not fail.
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    pid_t pid = 0;
    // On the real clock, with an erase that takes the pad a second: the reader has gone before the
    // tool writes its progress, however the two are scheduled.
    ASSERT_EQ(Spawn(actions,
                    {"--simulate", "flash,version=130,erase-ms=1000", "--yes", "--transcript", transcript,
                     "update", fw},
                    {"BRIVON_SIM_VIRTUAL_CLOCK=0"}, pid),
              0);
    ::close(pipeFds[1]);
    // One byte at a time, so that reading stops right after the first newline. The read end is
    // closed next, and from then on the tool's writes to either stream find no reader.
    char c = 0;
    while (::read(pipeFds[0], &c, 1) == 1 && c != '\n') {
    }
    ::close(pipeFds[0]);
    // Status 1 reports the lost output although the update itself completes, as the transcript
    // shows below.
    EXPECT_EQ(WaitFor(pid), 1);
    // The update ran to its end: the run command closes the transcript.
    const std::vector<nlohmann::json> lines = JsonLines(ReadFile(transcript));
    // Keeps the last report sent to the pad, skipping answers that may follow it. It stays empty
    // if nothing was sent, and the comparison below then fails without throwing.
    std::string lastOut;
    for (const nlohmann::json& line : lines) {
        if (line["dir"] == "out") lastOut = line["report"];
    }
    EXPECT_EQ(lastOut.substr(0, 10), "0005070000");  // frame type 05, command 7 (run)
}

// ---- outputs ----

// Runs the tool with standard output on `out` (nullptr: closed) and standard error into a file of
// `dir` (or closed too).
RunResult RunWithOutputs(const TempDir& dir, std::vector<std::string> args, const char* out, bool closeErr,
                         const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out != nullptr) {
        // There is no O_CREAT, so `out` has to exist already, as a device such as /dev/full does.
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY, 0);
    } else {
        // The descriptor is really closed, not sent to /dev/null. An open takes the lowest free
        // number, so a file the tool opens could become its descriptor 1.
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    if (closeErr) {
        posix_spawn_file_actions_addclose(&actions, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, dir.File("stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    pid_t pid = 0;
    RunResult r;
    if (Spawn(actions, std::move(args), env, pid) != 0) {
        ADD_FAILURE() << "cannot start " << kCli;
        return r;
    }
    r.status = WaitFor(pid);
    // Only the status and standard error are filled in; `out` of the result stays as constructed,
    // since the caller chose where that output goes.
    if (!closeErr) r.err = ReadFile(dir.File("stderr.txt"));
    return r;
}

TEST(CliOutputs, OutputThatCannotBeWrittenIsSaidAndFailsTheRun) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(500))});
    // /dev/full accepts an open but fails writes with ENOSPC, so each case reaches the write error
    // without a disk being filled. The update cases differ in which output is named as incomplete:
    // the transcript or standard output.
    struct Case {
        std::vector<std::string> args;
        const char* out;
        const char* said;
    } const cases[] = {
        // A transcript into the tool's own standard output, which is full.
        {{"--simulate", "flash,version=130", "--yes", "--transcript", "/dev/stdout", "update", fw},
         "/dev/full",
         "brivon-update-cli: transcript incomplete: No space left on device"},
        {{"--simulate", "flash,version=130", "--yes", "update", fw},
         "/dev/full",
         "brivon-update-cli: standard output incomplete: No space left on device"},
        {{"info", fw}, "/dev/full", "brivon-update-cli: standard output incomplete: No space left on device"},
        {{"--help"}, "/dev/full", "brivon-update-cli: standard output incomplete: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = RunWithOutputs(dir, c.args, c.out, false);
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);
    }
    // In Chinese too.
    const RunResult zh = RunWithOutputs(
        dir, {"--simulate", "flash,version=130", "--yes", "--transcript", "/dev/stdout", "update", fw},
        "/dev/full", false, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(zh.status, 1) << Describe(zh);
    EXPECT_TRUE(Has(zh.err, "记录文件不完整：设备上没有空间")) << Describe(zh);
}

TEST(CliOutputs, ClosedStandardStreamsAreNotHandedToTheTranscript) {
    TempDir dir;
    const std::string fw =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(500))});
    const std::string transcript = dir.File("t.jsonl");
    const RunResult r = RunWithOutputs(
        dir, {"--simulate", "flash,version=130", "--yes", "--transcript", transcript, "update", fw}, nullptr,
        true);
    // Streams closed from the start are no failure, unlike output that was open and could not be
    // written, which gives status 1 in the test above.
    EXPECT_EQ(r.status, 0);
    // Every line is a report line: none of the tool's messages went into the file.
    const std::vector<std::string> lines = Lines(ReadFile(transcript));
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        EXPECT_EQ(line.front(), '{') << line;
        EXPECT_FALSE(Has(line, "Firmware upgraded")) << line;
    }
}

// ---- files ----

std::string Section140(const TempDir& dir, size_t imageSize = 500) {
    // The file is named fw.dat in `dir`; tests below also refer to it by that relative name.
    return dir.WriteFirmware("fw.dat",
                             {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(imageSize))});
}

TEST(CliFiles, ATranscriptThatIsAFileTheRunReadsIsRefusedBeforeItIsWritten) {
    TempDir dir;
    const std::string fw = Section140(dir);
    const std::string before = ReadFile(fw);
    ASSERT_EQ(::symlink(fw.c_str(), dir.File("link.dat").c_str()), 0);
    // A hard link is a second name for the same file, so resolving paths does not reveal it as
    // resolving the symbolic link does. It can be recognized by its device and inode numbers.
    ASSERT_EQ(::link(fw.c_str(), dir.File("hard.dat").c_str()), 0);
    const std::string replay = std::string(BRIVON_REPLAY_DIR) + "/flash-update.jsonl";
    // The run gets a copy, so a transcript that did overwrite its replay file would not destroy
    // the recording other tests may use.
    const std::string replayCopy = dir.File("pad.jsonl");
    const std::string recorded = ReadFile(replay);
    ASSERT_TRUE(fwgen::WriteBytes(replayCopy, std::vector<uint8_t>(recorded.begin(), recorded.end())));
    struct Case {
        std::vector<std::string> args;
        const char* said;
    } const cases[] = {
        {{"--simulate", "flash", "--transcript", fw, "update", fw},
         " itself: writing the transcript would destroy it"},
        {{"--simulate", "flash", "--transcript", "link.dat", "update", "fw.dat"},
         "--transcript link.dat is fw.dat"},
        {{"--simulate", "flash", "--transcript", "hard.dat", "update", "fw.dat"},
         "--transcript hard.dat is fw.dat"},
        {{"--replay", replayCopy, "--transcript", replayCopy, "--yes", "update", fw}, "pad.jsonl itself"},
    };
    for (const Case& c : cases) {
        const RunResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);
    }
    // The status alone would not show that the refusal came in time: opening the transcript for
    // writing could already have emptied the file.
    EXPECT_EQ(ReadFile(fw), before);
    EXPECT_EQ(ReadFile(replayCopy), ReadFile(replay));
}

TEST(CliFiles, WhatIsNotARegularFileIsRefusedWithoutBlocking) {
    TempDir dir;
    // Nobody writes to this FIFO, so an ordinary open for reading would block in the open itself,
    // before the tool could look at what it opened.
    ASSERT_EQ(::mkfifo(dir.File("fifo.dat").c_str(), 0644), 0);
    // The cases below keep pointers into this string, so it must outlive them.
    const std::string notRegular =
        "is not a regular file (a pipe, a device or a socket is not a firmware file)";
    struct Case {
        const char* file;
        const char* said;
    } const cases[] = {
        {"fifo.dat", notRegular.c_str()},
        {"/dev/zero", notRegular.c_str()},
        {".", "is a directory"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"info", "update"}) {
            SCOPED_TRACE(std::string(command) + " " + c.file);
            const RunResult r = RunCli(dir, {"--simulate", "flash", "--yes", command, c.file});
            EXPECT_EQ(r.status, 2) << Describe(r);
            // The whole of standard error is compared, so a second message or a progress line
            // would fail the test as well.
            EXPECT_EQ(r.err, "brivon-update-cli: " + std::string(c.file) + ": " + c.said + "\n")
                << Describe(r);
        }
    }
}

TEST(CliFiles, JunkCostsLittleAndAFileFarLargerThanFirmwareIsRefusedWithItsSize) {
    TempDir dir;
    // Zeros read as empty sections, one every 28 bytes: the run is told once, with its count.
    const std::string zeros = dir.Write("zeros.dat", std::vector<uint8_t>(2800, 0));
    const RunResult info = RunCli(dir, {"info", zeros});
    EXPECT_EQ(info.status, 1) << Describe(info);
    EXPECT_EQ(Lines(info.out),
              (std::vector<std::string>{zeros + ": 2800 bytes, 100 sections",
                                        "section 1: offset 0, version 0.00, beta 0, start address "
                                        "0x00000000, image size 0, chip id 0x0000",
                                        "sections 2 to 100: the same header, one every 28 bytes",
                                        "problem: section 1 at offset 0: image size 0 (nothing to write); "
                                        "the same in the 99 sections after "
                                        "it"}))
        << Describe(info);

    // The largest file taken, all zeros (sparse): read once per decision, block by block, and told
    // as the small one is. `update` refuses it with what `info` reads in it.
    const std::string zeros64 = dir.File("zeros64.dat");
    ASSERT_TRUE(fwgen::WriteBytes(zeros64, {}));
    // Resizing extends the file with a hole that reads as zeros, so 64 MiB need not be written.
    // This is exactly the limit named in the refusal of huge.dat below, so the file must still be
    // taken.
    std::filesystem::resize_file(zeros64, 64u << 20);
    // 67108864 = 2396745 x 28 + 4: that many whole headers of zeros, then 4 bytes at offset
    // 67108860 that are too few for another. The first section stands for the 2396744 that repeat
    // it.
    const std::vector<std::string> told = {
        zeros64 + ": 67108864 bytes, 2396745 sections",
        "section 1: offset 0, version 0.00, beta 0, start address 0x00000000, image size 0, chip id 0x0000",
        "sections 2 to 2396745: the same header, one every 28 bytes",
        "problem: section 1 at offset 0: image size 0 (nothing to write); the same in the 2396744 sections "
        "after it",
        "problem: section 2396746 at offset 67108860: header cut short (4 of 28 bytes)"};
    const RunResult info64 = RunCli(dir, {"info", zeros64});
    EXPECT_EQ(info64.status, 1) << Describe(info64);
    EXPECT_EQ(Lines(info64.out), told) << Describe(info64);
    const RunResult update64 = RunCli(dir, {"--simulate", "flash,version=130", "--yes", "update", zeros64});
    EXPECT_EQ(update64.status, 1) << Describe(update64);
    EXPECT_EQ(update64.out, "Brivon Update v2.30(GamePad V1.30)\nThe Firmware not recognized!\n")
        << Describe(update64);
    std::string explained = "brivon-update-cli: update refused: " + zeros64 +
                            " is not firmware this gamepad takes; the file as info reads it:\n";
    // Built from the same lines as expected from `info`, indented by two spaces, so the two
    // commands must describe the file in the same words.
    for (const std::string& line : told) explained += "  " + line + "\n";
    EXPECT_EQ(update64.err, explained) << Describe(update64);

    // Sections each unlike the one before, a problem in every other: past a thousand of each the
    // rest is counted, not listed.
    std::vector<fwgen::SectionPlan> unlike;
    // The chip id 0x1000 + i differs from section to section, which keeps them from being folded
    // into one as the zeros were. The image size i % 2 is 0 for even i, giving 1100 sections with
    // a problem.
    for (uint32_t i = 0; i < 2200; ++i) {
        unlike.push_back(fwgen::MakeSection(100, 0, 0x08014000, 0x1000 + i, fwgen::PatternImage(i % 2, i)));
    }
    const std::string many = dir.WriteFirmware("many.dat", unlike);
    const RunResult manyInfo = RunCli(dir, {"info", many});
    EXPECT_EQ(manyInfo.status, 1) << Describe(manyInfo);
    EXPECT_TRUE(Has(manyInfo.out, "\n1176 more sections after these, not listed one by one\nproblem: "))
        << Describe(manyInfo);
    EXPECT_TRUE(Has(manyInfo.out, "\nproblem: 76 more after these, not listed one by one\n"))
        << Describe(manyInfo);
    // One line for the file, 1024 sections and the count of the other 2200 - 1024 = 1176, then
    // 1024 problems and the count of the other 1100 - 1024 = 76.
    EXPECT_EQ(Lines(manyInfo.out).size(), 1u + 1024 + 1 + 1024 + 1) << Describe(manyInfo);

    // A sparse file far larger than any firmware file: refused by its size, before any section.
    const std::string huge = dir.File("huge.dat");
    ASSERT_TRUE(fwgen::WriteBytes(huge, {}));
    // The suffix matters: 3 << 30 is 3221225472, more than a 32-bit int holds.
    std::filesystem::resize_file(huge, 3ull << 30);
    for (const char* command : {"info", "update"}) {
        const RunResult r = RunCli(dir, {"--simulate", "flash", "--yes", command, huge});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_TRUE(Has(r.err,
                        "huge.dat: 3221225472 bytes, more than any firmware file holds (at most 67108864 "
                        "bytes)"))
            << Describe(r);
    }
}

TEST(CliFiles, AnImageLargerThanAnyPadHoldsIsRefusedBeforeAnythingIsErased) {
    TempDir dir;
    // One byte more than the limit of 4 MiB: 4194305 against 4194304.
    const std::string fw = Section140(dir, (4u << 20) + 1);
    const std::string transcript = dir.File("t.jsonl");
    for (const char* device : {"flash,version=130", "packet,family=0x0105,variant=1,type=1,version=137"}) {
        SCOPED_TRACE(device);
        const RunResult r =
            RunCli(dir, {"--simulate", device, "--yes", "--transcript", transcript, "update", fw});
        EXPECT_EQ(r.status, 1) << Describe(r);
        EXPECT_TRUE(Has(r.out, "The Firmware not recognized!")) << Describe(r);
        EXPECT_TRUE(
            Has(r.err, "update refused: " + fw +
                           " holds an image of 4194305 bytes, more than any gamepad holds (at most 4194304 "
                           "bytes)"))
            << Describe(r);
        // Progress starts with a line "0%", and the later tenths contain the same text, so its
        // absence means that no progress was shown.
        EXPECT_FALSE(Has(r.err, "0%")) << Describe(r);
    }
}

// A directory deeper than the system's path limit, made and removed one level at a time.
class DeepDirectory {
  public:
    explicit DeepDirectory(const TempDir& dir) : m_top(dir.File("deep")) {
        int fd = ::open(dir.Path().c_str(), O_DIRECTORY | O_RDONLY);
        // Counts 201 bytes a level: a name of 200 and its slash. With PATH_MAX at 4096 the loop
        // runs for lengths 0 to 4221, which makes 22 levels: "deep" and 21 long names, whose 21 x
        // 201 bytes alone exceed the limit.
        for (size_t length = 0; length <= PATH_MAX + 200 && fd >= 0; length += m_name.size() + 1) {
            ::mkdirat(fd, length == 0 ? "deep" : m_name.c_str(), 0755);
            // Each level is opened relative to the one above it, so no path given to the system
            // grows with the depth. If a level cannot be opened, `next` is -1, the loop ends and
            // Fd() returns -1, which the test checks.
            const int next = ::openat(fd, length == 0 ? "deep" : m_name.c_str(), O_DIRECTORY | O_RDONLY);
            ::close(fd);
            fd = next;
            ++m_levels;
        }
        m_fd = fd;
    }
    ~DeepDirectory() {
        if (m_fd >= 0) ::close(m_fd);
        RemoveTree(AT_FDCWD, m_top.c_str());
    }
    // The object keeps ownership and closes the descriptor in its destructor; callers use it for
    // openat and must not close it.
    int Fd() const { return m_fd; }
    // The levels below the test's directory, for a process to change into one at a time.
    std::vector<std::string> Steps(const std::string& base) const {
        // The first step is absolute and the others are single names, so they work only when taken
        // in order, each from the directory the previous one reached.
        std::vector<std::string> steps = {base + "/deep"};
        for (size_t i = 1; i < m_levels; ++i) steps.push_back(m_name);
        return steps;
    }

  private:
    // Removes `name` and what is below it, deepest first, because a directory must be empty to be
    // removed. Working from descriptors keeps paths short here too; each level holds one open
    // until its entries are gone.
    static void RemoveTree(int at, const char* name) {
        // O_NOFOLLOW makes the open fail on a symbolic link, so the removal does not wander out of
        // the tree through one.
        const int fd = ::openat(at, name, O_DIRECTORY | O_RDONLY | O_NOFOLLOW);
        if (fd >= 0) {
            std::vector<std::string> entries;
            // closedir closes the descriptor that fdopendir was given, so it gets a duplicate and
            // `fd` stays usable for the removals. The names are collected first, so that entries
            // do not vanish while readdir walks them.
            if (DIR* d = ::fdopendir(::dup(fd))) {
                while (const dirent* e = ::readdir(d)) {
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        entries.emplace_back(e->d_name);
                }
                ::closedir(d);
            }
            for (const std::string& e : entries) {
                // With flags 0 unlinkat removes files but fails on a directory, and that failure
                // is what sends the code one level down.
                if (::unlinkat(fd, e.c_str(), 0) != 0) RemoveTree(fd, e.c_str());
            }
            ::close(fd);
        }
        ::unlinkat(at, name, AT_REMOVEDIR);
    }

    std::string m_top;
    // 200 bytes stay below the usual limit of 255 for a single name while still reaching the path
    // limit in few levels.
    std::string m_name = std::string(200, 'd');
    size_t m_levels = 0;
    int m_fd = -1;
};

TEST(CliFiles, ARelativePathInADirectoryDeeperThanThePathLimitKeepsWorking) {
    TempDir dir;
    // Declared after `dir` and so destroyed before it: the deep tree is taken apart while the
    // directory that holds it still exists.
    const DeepDirectory deep(dir);
    ASSERT_GE(deep.Fd(), 0);
    const std::vector<uint8_t> file =
        fwgen::BuildFirmwareFile({fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(500))});
    // The file has to be created through the descriptor, as its full path is too long for the
    // system to accept.
    const int out = ::openat(deep.Fd(), "fw.dat", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    ASSERT_EQ(::write(out, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(out);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, dir.File("stdout.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, dir.File("stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child carries out these actions in the order they were added, going down one level with
    // each. Every action keeps its own copy of the path, so the temporary strings may be gone by
    // the time of Spawn.
    for (const std::string& step : deep.Steps(dir.Path().string())) {
        posix_spawn_file_actions_addchdir_np(&actions, step.c_str());
    }
    pid_t pid = 0;
    // The name must be opened just as given. Joined to the working directory, it would exceed the
    // path limit.
    ASSERT_EQ(Spawn(actions, {"--simulate", "flash,version=130", "--yes", "update", "fw.dat"}, {}, pid), 0);
    RunResult r;
    r.status = WaitFor(pid);
    r.out = ReadFile(dir.File("stdout.txt"));
    r.err = ReadFile(dir.File("stderr.txt"));
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_TRUE(Has(r.out, "Firmware upgraded!")) << Describe(r);
}

// ---- the locale's character set ----

std::string Gb18030(const std::string& utf8) {
    const iconv_t cd = ::iconv_open("GB18030", "UTF-8");
    // GB18030 takes at most 4 bytes for a character and UTF-8 at least 1, so four times the input
    // length is always enough room.
    std::string out(utf8.size() * 4, '\0');
    // iconv takes a pointer to non-const input although it does not change the text, hence the
    // cast.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t toLeft = out.size();
    ::iconv(cd, &in, &inLeft, &to, &toLeft);
    ::iconv_close(cd);
    // iconv lowers toLeft by the bytes it writes, so what remains is the unused tail, cut off
    // here.
    out.resize(out.size() - toLeft);
    return out;
}

TEST(CliCharset, ChineseIsWrittenInTheLocalesCharacterSetAndJsonStaysUtf8) {
    TempDir dir;
    const std::string sentence =
        "手柄 sim:gamepad-flash 上没有固件：请用 brivon-update-cli update FILE 写入固件\n";
    const std::vector<std::string> args = {"--simulate", "flash,version=0xFFFFFFFF", "version"};
    const RunResult utf8 = RunCli(dir, args, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(utf8.out, sentence) << Describe(utf8);
    const RunResult gb = RunCli(dir, args, {"LANG=zh_CN.GB18030"});
    EXPECT_EQ(gb.status, 0) << Describe(gb);
    EXPECT_EQ(gb.out, Gb18030(sentence));
    // Guards the comparison above: had the conversion changed nothing, untranslated UTF-8 output
    // would match it too.
    EXPECT_NE(gb.out, sentence);
    // Diagnostics too; JSON is UTF-8 whatever the locale.
    const RunResult usage = RunCli(dir, {"flash"}, {"LANG=zh_CN.GB18030"});
    EXPECT_TRUE(Has(usage.err, Gb18030("未知命令 'flash'"))) << Describe(usage);
    const RunResult json =
        RunCli(dir, {"--json", "--simulate", "flash,version=0xFFFFFFFF", "version"}, {"LANG=zh_CN.GB18030"});
    // The text is Chinese, so the locale does choose the language, but its bytes are compared with
    // the UTF-8 literal and not with a converted one.
    EXPECT_TRUE(Has(json.out, "\"reason\":\"手柄 sim:gamepad-flash 上没有固件")) << Describe(json);
}

}  // namespace
}  // namespace brivon::test
