// What comes from outside the tool, as a careless or a hostile user gives it: a transcript to
// replay that is no transcript (endless, huge, a directory, one line of megabytes, nested without
// end, one gamepad twice), names and paths that hold terminal control sequences, file names in
// the locale's own character set, and a transcript written where it should not go.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

const std::string kDeviceLine = R"({"dir":"device","device":"pad","vid":"3a7e","pid":"3208","t_us":0})";

std::string Section140(const TempDir& dir) {
    return dir.WriteFirmware("fw.dat", {fwgen::MakeSection(140, 0, 0x08003400, 0, fwgen::PatternImage(500))});
}

std::string WriteText(const TempDir& dir, const std::string& name, const std::string& text) {
    return dir.Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

// ---- the transcript a replay reads ----

TEST(CliReplayInput, WhatIsNoTranscriptIsRefusedWithStatusTwoWithoutBeingReadWhole) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.jsonl").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.File("folder"));
    // Larger than any transcript, and sparse: nothing of it is read.
    const std::string huge = WriteText(dir, "huge.jsonl", kDeviceLine + "\n");
    std::filesystem::resize_file(huge, (128ull << 20) + 1);
    // One line of a megabyte: refused once it is longer than any line of a transcript.
    const std::string longFile =
        WriteText(dir, "long.jsonl",
                  kDeviceLine + "\n{\"dir\":\"out\",\"report\":\"" + std::string(1u << 20, '0') + "\"}\n");
    std::string nested;
    for (int i = 0; i < 9; ++i) nested += "[";
    for (int i = 0; i < 9; ++i) nested += "]";
    std::string manyPads;
    for (int i = 0; i <= 256; ++i) {
        manyPads +=
            R"({"dir":"device","device":"pad)" + std::to_string(i) + R"(","vid":"3a7e","pid":"3208"})" + "\n";
    }
    struct Case {
        std::string replay;
        std::string said;
    } const cases[] = {
        {"/dev/zero", "--replay /dev/zero: is a device, not a file"},
        {"/dev/stdin", "--replay /dev/stdin: is a device, not a file"},  // /dev/null here
        {dir.File("fifo.jsonl"), "fifo.jsonl: is a pipe, not a file"},
        {dir.File("folder"), "folder: is a directory"},
        {huge,
         "huge.jsonl: 134217729 bytes, more than a transcript the tool reads (at most 134217728 bytes)"},
        {longFile, "long.jsonl: line 2: longer than 8192 bytes, more than any line of a transcript"},
        {WriteText(dir, "nested.jsonl", kDeviceLine + "\n{\"dir\":\"in\",\"x\":" + nested + "}\n"),
         "nested.jsonl: line 2: nested more than 8 levels deep"},
        {WriteText(dir, "twice.jsonl", kDeviceLine + "\n" + kDeviceLine + "\n"),
         "twice.jsonl: line 2: names the gamepad of line 1 again: each gamepad is named once"},
        {WriteText(dir, "many.jsonl", manyPads),
         "many.jsonl: line 257: a gamepad more than the 256 a transcript may name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replay);
        const RunResult r = RunCli(dir, {"--replay", c.replay, "list"});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);
        EXPECT_EQ(Lines(r.err).size(), 1u) << Describe(r);
    }
    // In Chinese too.
    const RunResult zh = RunCli(dir, {"--replay", "/dev/zero", "list"}, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(zh.status, 2) << Describe(zh);
    EXPECT_TRUE(Has(zh.err, "--replay /dev/zero：是一个设备，不是文件")) << Describe(zh);
}

TEST(CliReplayInput, FieldsItDoesNotKnowAreSkippedWithALittleStructure) {
    TempDir dir;
    // A field of another writer, nested within the bound, changes nothing.
    std::string nested;
    for (int i = 0; i < 7; ++i) nested += "[";
    for (int i = 0; i < 7; ++i) nested += "]";
    const std::string replay = WriteText(
        dir, "pad.jsonl",
        R"({"note":{"by":"a bench","pads":[1,2,{"x":null}]},"dir":"device","device":"pad","vid":"3a7e","pid":"5750","deep":)" +
            nested + "}\n\n   \n");
    const RunResult r = RunCli(dir, {"--replay", replay, "list"});
    EXPECT_EQ(r.status, 0) << Describe(r);
    EXPECT_EQ(r.out, "pad 3a7e:5750 packet\n") << Describe(r);
}

// ---- terminal control sequences from outside ----

TEST(CliOutsideText, ControlCharactersFromOutsideAreShownEscapedNeverSentToTheTerminal) {
    TempDir dir;
    // A device path that would retitle the terminal, clear it and open a C1 control sequence.
    const std::string hostile = "pad\x1b]0;owned\x07\x1b[2J\xc2\x9b\x7f";
    const std::string line =
        nlohmann::json({{"dir", "device"}, {"device", hostile}, {"vid", "3a7e"}, {"pid", "3208"}})
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string replay = WriteText(dir, "hostile.jsonl", line + "\n");
    const RunResult list = RunCli(dir, {"--replay", replay, "list"});
    EXPECT_EQ(list.status, 0) << Describe(list);
    EXPECT_EQ(list.out, "pad\\x1b]0;owned\\x07\\x1b[2J\\xc2\\x9b\\x7f 3a7e:3208 flash\n") << Describe(list);

    // JSON escapes them by its own rules.
    const RunResult json = RunCli(dir, {"--json", "--replay", replay, "list"});
    EXPECT_EQ(nlohmann::json::parse(Lines(json.out).front())["path"], hostile) << Describe(json);
    EXPECT_TRUE(Has(json.out, R"("path":"pad\u001b]0;owned\u0007\u001b[2J)")) << Describe(json);

    // A file name with a line end cannot forge a line; bytes that are no UTF-8 are shown as such.
    const std::string forged = "x\nFirmware upgraded!";
    const RunResult update = RunCli(dir, {"--simulate", "flash", "--yes", "update", forged});
    EXPECT_EQ(update.status, 2) << Describe(update);
    EXPECT_EQ(update.err, "brivon-update-cli: x\\x0aFirmware upgraded!: No such file or directory\n")
        << Describe(update);
    const RunResult device = RunCli(dir, {"--simulate", "flash", "--device", "\x1b[2J\xff", "version"});
    EXPECT_EQ(device.status, 3) << Describe(device);
    EXPECT_EQ(device.err, "brivon-update-cli: no supported gamepad at \\x1b[2J\\xff (list shows the paths)\n")
        << Describe(device);
    for (const RunResult* r : {&list, &update, &device}) {
        EXPECT_EQ((r->out + r->err).find('\x1b'), std::string::npos) << Describe(*r);
    }
}

// ---- file names in the locale's character set ----

TEST(CliOutsideText, FileNamesPassInTheLocalesCharacterSetAndWhatIsNotTextIsEscaped) {
    TempDir dir;
    const std::string fw = Section140(dir);
    // "固件.dat" in GB18030, and a name that is no GB18030.
    const std::string gbName = "\xb9\xcc\xbc\xfe.dat";
    const std::string oddName = "a\xff\x80.dat";
    std::filesystem::copy_file(fw, dir.File(gbName));
    std::filesystem::copy_file(fw, dir.File(oddName));
    const RunResult gb = RunCli(dir, {"info", gbName}, {"LANG=zh_CN.GB18030"});
    EXPECT_EQ(gb.status, 0) << Describe(gb);
    ASSERT_FALSE(gb.out.empty());
    EXPECT_EQ(gb.out.rfind(gbName + "\xa3\xba", 0), 0u)
        << "the name's own bytes, then a GB18030 colon: " << gb.out;
    const RunResult odd = RunCli(dir, {"info", oddName}, {"LANG=zh_CN.GB18030"});
    EXPECT_EQ(odd.out.rfind("a\\xff\\x80.dat\xa3\xba", 0), 0u) << odd.out;
    // Under UTF-8 the same: text passes, the rest is escaped.
    const RunResult utf8 = RunCli(dir, {"info", oddName});
    EXPECT_EQ(utf8.out.rfind("a\\xff\\x80.dat: ", 0), 0u) << utf8.out;
}

// ---- where a transcript goes ----

TEST(CliTranscriptOutput, OnlyARegularFileNullOrTheToolsOwnOutputTakesATranscriptNothingBlocks) {
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0644), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.File("sock");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const std::string where = ": a transcript is written to a regular file, /dev/null or standard output";
    struct Case {
        std::string transcript;
        std::string said;
    } const cases[] = {
        // A FIFO nobody reads would hold the tool for ever.
        {"fifo", "--transcript fifo: is a pipe, not a file" + where},
        {socketPath, "sock: is a socket, not a file" + where},
        {"/dev/zero", "--transcript /dev/zero: is a device, not a file" + where},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transcript);
        const RunResult r = RunCli(dir, {"--simulate", "flash", "--transcript", c.transcript, "version"});
        EXPECT_EQ(r.status, 2) << Describe(r);
        EXPECT_TRUE(Has(r.err, c.said)) << Describe(r);
    }
    ::close(sock);

    const RunResult null = RunCli(dir, {"--simulate", "flash", "--transcript", "/dev/null", "version"});
    EXPECT_EQ(null.status, 0) << Describe(null);
    // Into the tool's own standard output (a file here): its lines and the transcript's in order,
    // none written over.
    const RunResult out = RunCli(dir, {"--simulate", "flash", "--transcript", "/dev/stdout", "version"});
    EXPECT_EQ(out.status, 0) << Describe(out);
    const std::vector<std::string> lines = Lines(out.out);
    ASSERT_EQ(lines.size(), 6u) << out.out;
    EXPECT_TRUE(Has(lines[0], "\"dir\":\"device\"")) << out.out;
    EXPECT_EQ(lines.back(), "Brivon Update v2.30(GamePad V3.00)") << out.out;
}

}  // namespace
}  // namespace brivon::test
