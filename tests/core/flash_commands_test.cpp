// Flash command frames, their CRC, the chip group and the six exchanges, against the
// simulated flash-command bootloader on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>

#include "common/Bytes.h"
#include "support/FlashFrames.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

std::vector<uint8_t> Iota(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{0});
    return v;
}

// Payload bytes 17 to 62 of a report: where the data of a full frame goes.
std::vector<uint8_t> DataBytes(const sim::Report& report) {
    return std::vector<uint8_t>(report.begin() + 1 + 17, report.begin() + 1 + 17 + 46);
}

TEST(FlashCrc, MatchesCrc16ModbusVectors) {
    const std::string check = "123456789";
    const std::vector<uint8_t> modbusRequest = {0x01, 0x03, 0x00,
                                                0x00, 0x00, 0x01};  // "01 03 00 00 00 01 84 0A"
    const std::vector<uint8_t> zero = {0x00};
    const std::vector<uint8_t> stamp = {0x2C, 0x01, 0x00, 0x00};
    struct Case {
        const uint8_t* bytes;
        int32_t length;
        uint16_t crc;
    } cases[] = {
        {reinterpret_cast<const uint8_t*>(check.data()), 9, 0x4B37},
        {modbusRequest.data(), 6, 0x0A84},
        {zero.data(), 1, 0x40BF},
        {stamp.data(), 4, 0x7459},
        {stamp.data(), 0, 0xFFFF},
        {stamp.data(), -1, 0xFFFF},
        {stamp.data(), INT32_MIN, 0xFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CalcCrc16(c.bytes, c.length), c.crc) << "length " << c.length;
    }
}

TEST(FlashChipGroup, SevenGroupIdsAndNothingElse) {
    for (uint32_t id : {0x3010u, 0x3011u, 0x5006u, 0x5111u, 0x5112u, 0x6006u, 0x6007u}) {
        EXPECT_EQ(IsGroupChip(id), 1) << std::hex << id;
    }
    // 0x13010 has a group id in its low half: the whole 32-bit id counts.
    for (uint32_t id : {0x3009u, 0u, 0x3012u, 0x5110u, 0x6008u, 0x13010u, 0xFFFFFFFFu}) {
        EXPECT_EQ(IsGroupChip(id), 0) << std::hex << id;
    }
}

// Every request kind, byte for byte, on a chip outside the group and on a group chip.
TEST(FlashFrames, EachRequestByteExact) {
    const std::vector<uint8_t> stamp = {0x2C, 0x01, 0x00, 0x00};  // version 3.00
    const std::vector<uint8_t> chunk = Iota(46);
    struct Case {
        const char* name;
        uint32_t chip;
        std::function<void(CFlashBootloader&)> call;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"stamp, no CRC",
         0x3009,
         [&](CFlashBootloader& d) { d.WriteFlash(stamp.data(), 0x08003434, 4, 4, 0); },
         {0x05, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00,
          0x00, 0x00, 0x34, 0x34, 0x00, 0x08, 0x2C, 0x01, 0x00, 0x00}},
        {"stamp, group chip CRC",
         0x5111,
         [&](CFlashBootloader& d) { d.WriteFlash(stamp.data(), 0x01017040, 4, 4, 0); },
         {0x05, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x59, 0x74, 0x04, 0x00,
          0x00, 0x00, 0x40, 0x70, 0x01, 0x01, 0x2C, 0x01, 0x00, 0x00}},
        {"erase",
         0x3009,
         [&](CFlashBootloader& d) { d.EraseFlash(0x08003400, 100); },
         {0x05, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x34, 0x00,
          0x08}},
        {"polled erase",
         0x6007,
         [&](CFlashBootloader& d) { d.EraseFlashPolled(0x01017040, 32); },
         {0x05, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x70, 0x01,
          0x01}},
        {"read",
         0x1234,
         [&](CFlashBootloader& d) {
             uint8_t buf[4];
             d.ReadFlash(buf, 4, 0x08014034);
         },
         {0x05, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x34, 0x40, 0x01,
          0x08}},
        {"chip id",
         0x1234,
         [&](CFlashBootloader& d) {
             uint8_t buf[4];
             d.ReadChipId(buf, 4);
         },
         {0x05, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00}},
        {"run",
         0x5111,
         [&](CFlashBootloader& d) { d.RunFirmware(); },
         {0x05, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        StartOnFlashPad(h, c.chip);
        c.call(h.Flash());
        const std::vector<sim::Report> frames = h.Written();
        ASSERT_EQ(frames.size(), 1u);
        ExpectFrame(frames[0], c.frame);
    }

    // An image chunk of a group chip: the CRC covers the 46 data bytes only. (A pad without
    // firmware: its flash is erased, so the chunk reads back as sent.)
    Harness h;
    const auto device = StartOnFlashPad(h, 0x3010, 0xFFFFFFFF);
    h.Flash().WriteFlash(chunk.data(), 0x01018000, 46, 100, 1);
    std::vector<uint8_t> expected = {0x05, 0x03, 0x00, 0x00, 0x00, 0x2E, 0x00, 0xED, 0x7C,
                                     0x64, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x01};
    expected.insert(expected.end(), chunk.begin(), chunk.end());
    ASSERT_EQ(h.Written().size(), 1u);
    ExpectFrame(h.Written()[0], expected);
    EXPECT_EQ(device->CrcRejects(), 0);
    EXPECT_EQ(device->ReadMemory(0x01018000, 46), chunk);
}

TEST(FlashFrames, CountsAboveFortySixAreCapped) {
    Harness h;
    const auto device = StartOnFlashPad(h, 0x5112, 0xFFFFFFFF);
    CFlashBootloader& dlg = h.Flash();
    const std::vector<uint8_t> data = Iota(50);

    // A write of 50 bytes carries 46 of them, data length 46, the caller's size, and the CRC of
    // the 46 bytes sent.
    ASSERT_EQ(dlg.WriteFlash(data.data(), 0x01018000, 50, 5000, 1), 1);
    sim::Report write = h.Written().at(0);
    EXPECT_EQ(FrameDataLength(write), 46);
    EXPECT_EQ(FrameSize(write), 5000u);
    EXPECT_EQ(FrameCrc(write), 0x7CED);
    const std::vector<uint8_t> first46(data.begin(), data.begin() + 46);
    EXPECT_EQ(DataBytes(write), first46);
    EXPECT_EQ(write[64], 0) << "nothing beyond 17 + 46 bytes is written";
    EXPECT_EQ(device->Written(), (std::vector<sim::FlashRange>{{0x01018000, 46}}));

    // A read of 50 bytes asks for 46 with size 50 and writes only the 17 header bytes: the rest of
    // the report still holds the data of the write before.
    uint8_t buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    ASSERT_EQ(dlg.ReadFlash(buffer, 50, 0x01018000), 1);
    sim::Report read = h.Written().at(1);
    EXPECT_EQ(FrameDataLength(read), 46);
    EXPECT_EQ(FrameSize(read), 50u);
    EXPECT_EQ(DataBytes(read), first46) << "17 bytes written, the stale bytes of the earlier write follow";
    EXPECT_TRUE(std::equal(buffer, buffer + 46, data.begin()));
    EXPECT_TRUE(std::all_of(buffer + 46, std::end(buffer), [](uint8_t x) { return x == 0xEE; }))
        << "at most 46 bytes are delivered";

    // SendFlashCommand caps what it copies too: 17 + 46 bytes for 100 bytes of data.
    const std::vector<uint8_t> hundred(100, 0xA5);
    h.Mark();
    dlg.SendFlashCommand(hundred.data(), 100, 0x01018000, 100, FLASH_CMD_WRITE_IMAGE, 0);
    sim::Report capped = h.Written().at(0);
    EXPECT_EQ(FrameDataLength(capped), 46);
    EXPECT_EQ(FrameCrc(capped), 0) << "sent without CRC";
    EXPECT_EQ(capped[17 + 46], 0xA5);
    EXPECT_EQ(capped[64], 0);
}

// How each exchange behaves against a silent device, stray answers, an answer at its last
// allowed read and one read later: frames sent, result, time slept and time waited in all.
TEST(FlashExchanges, RetriesAndWaits) {
    constexpr uint32_t T = 10;  // read time-out once a file is confirmed
    constexpr uint64_t kEraseBound = CFlashBootloader::kEraseAnswerBoundMs;
    const std::vector<uint8_t> word = {1, 2, 3, 4};
    auto readFlash = [](CFlashBootloader& d) {
        uint8_t buf[4];
        return d.ReadFlash(buf, 4, 0x08003434);
    };
    auto readChip = [](CFlashBootloader& d) {
        uint8_t buf[4];
        return d.ReadChipId(buf, 4);
    };
    auto erase = [](CFlashBootloader& d) { return d.EraseFlash(0x08003400, 512); };
    auto polled = [](CFlashBootloader& d) { return d.EraseFlashPolled(0x08003400, 512); };
    auto write = [&](CFlashBootloader& d) { return d.WriteFlash(word.data(), 0x08003400, 4, 4, 1); };
    auto run = [](CFlashBootloader& d) { return d.RunFirmware(); };

    sim::FlashFaults none;
    sim::FlashFaults strayAll;
    strayAll.strayRequests = -1;
    auto strayBefore = [](int n) {
        sim::FlashFaults f;
        f.strayBeforeAnswer = n;
        return f;
    };
    auto missFirst = [](int64_t n) {
        sim::FlashFaults f;
        f.ignoreRequests = n;
        return f;
    };
    sim::SimFaults silent;
    silent.silent = true;
    sim::SimFaults healthy;
    auto late = [](uint64_t ms) {
        sim::SimFaults f;
        f.latencyUs = ms * 1000;
        return f;
    };
    auto unplugAfter = [](int64_t reports) {
        sim::SimFaults f;
        f.unplugAfter = reports;
        return f;
    };

    struct Case {
        const char* name;
        std::function<int(CFlashBootloader&)> call;
        sim::SimFaults transport;
        sim::FlashFaults protocol;
        int result;
        size_t frames;
        uint64_t sleptMs;
        uint64_t elapsedMs;
    } cases[] = {
        {"read: answers at once", readFlash, healthy, none, 1, 1, 0, 0},
        {"read: silent", readFlash, silent, none, 0, 6, 0, 5 * T},
        {"read: 5 strays", readFlash, healthy, strayBefore(5), 0, 1, 0, 0},
        {"read: 4 strays, then its answer", readFlash, healthy, strayBefore(4), 1, 1, 0, 0},
        {"read: every request stray", readFlash, healthy, strayAll, 0, 3, 0, 2 * T},
        {"read: misses 4 requests", readFlash, healthy, missFirst(4), 1, 5, 0, 4 * T},
        {"read: misses 5 requests", readFlash, healthy, missFirst(5), 0, 6, 0, 5 * T},
        {"chip id: silent", readChip, silent, none, 0, 6, 0, 5 * T},
        {"chip id: 5 strays", readChip, healthy, strayBefore(5), 0, 1, 0, 0},
        {"chip id: misses 4 requests", readChip, healthy, missFirst(4), 1, 5, 0, 4 * T},
        // An erase is done when its answer comes, read within the 1000 ms settle time (strays
        // dropped); without it, the re-sends (200 ms apart) or polls (500 ms apart) follow. After
        // the re-sends its answer is still waited for, until 15 s after the first request; once it
        // has come, so is the answer of every other request sent, each within as long as the first
        // took (and 500 ms) after the one before: a request the pad missed costs that wait.
        {"erase: answers at once", erase, healthy, none, 1, 1, 0, 0},
        {"erase: answered after 50 ms", erase, late(50), none, 1, 1, 0, 50},
        {"erase: answered at the end of the settle time", erase, late(1000), none, 1, 1, 0, 1000},
        {"erase: answered in the first read after it", erase, late(1005), none, 1, 1, 0, 1005},
        {"erase: a stray, then its answer", erase, healthy, strayBefore(1), 1, 1, 0, 0},
        {"erase: silent", erase, silent, none, 0, 4, 600, kEraseBound},
        {"erase: every request stray", erase, healthy, strayAll, 0, 4, 600, kEraseBound},
        {"erase: misses 2 requests", erase, healthy, missFirst(2), 1, 3, 400,
         1000 + 2 * (T + 200) + (1000 + 2 * (T + 200) + 500)},
        {"erase: misses 3 requests", erase, healthy, missFirst(3), 1, 4, 600,
         1000 + 3 * (T + 200) + (1000 + 3 * (T + 200) + 500)},
        {"erase: misses 4 requests", erase, healthy, missFirst(4), 0, 4, 600, kEraseBound},
        {"erase: pad gone after the request", erase, unplugAfter(1), none, 0, 1, 1600, 1600},
        {"polled erase: answers at once", polled, healthy, none, 1, 1, 0, 0},
        {"polled erase: answered after 900 ms", polled, late(900), none, 1, 1, 0, 900},
        {"polled erase: answered after the settle time, read at a poll", polled, late(1200), none, 1, 1, 500,
         1000 + T + 500},
        {"polled erase: silent", polled, silent, none, 0, 1, 10000, 1000 + 20 * (T + 500)},
        {"polled erase: stray answer", polled, healthy, strayAll, 0, 1, 10000, 1000 + 20 * (T + 500)},
        {"polled erase: 20 strays, then its answer", polled, healthy, strayBefore(20), 1, 1, 0, 0},
        {"polled erase: done at the last poll", polled, late(10600), none, 1, 1, 9500, 1000 + 19 * (T + 500)},
        {"polled erase: done after the last poll", polled, late(10701), none, 0, 1, 10000,
         1000 + 20 * (T + 500)},
        {"polled erase: pad gone after the request", polled, unplugAfter(1), none, 0, 1, 11000, 11000},
        {"write: silent", write, silent, none, 0, 1, 0, 20 * T},
        {"write: stray answer", write, healthy, strayAll, 0, 1, 0, 19 * T},
        {"write: 19 strays, then its answer", write, healthy, strayBefore(19), 1, 1, 0, 0},
        {"write: 20 strays", write, healthy, strayBefore(20), 0, 1, 0, 0},
        {"write: answer in the last read", write, late(195), none, 1, 1, 0, 195},
        {"write: answer after the last read", write, late(201), none, 0, 1, 0, 20 * T},
        {"run: answers", run, healthy, none, 1, 1, 0, 0},
        {"run: silent", run, silent, none, 0, 1, 0, T},
        {"run: stray answer", run, healthy, strayAll, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const auto device = StartOnFlashPad(h, 0x3009);
        CFlashBootloader& dlg = h.Flash();
        h.Channel().SetReadTimeout(T);
        h.hid.SetFaults(kFlashPath, c.transport);
        device->SetFaults(c.protocol);
        EXPECT_EQ(c.call(dlg), c.result);
        EXPECT_EQ(h.Written().size(), c.frames);
        EXPECT_EQ(h.SleptMs(), c.sleptMs);
        EXPECT_EQ(h.ElapsedMs(), c.elapsedMs);
        for (const sim::Report& f : h.Written()) {
            ExpectFrame(f, Payload(h.Written()[0], 64));  // a re-sent request is the same frame
        }
    }
}

// The erase waits at most 1000 ms for the answer to its first request and 200 ms after each
// re-send before it sends again (and then for its answer until 15 s after the first request), and
// reads with the channel's time-out (200 ms right after the channel was opened). A
// stray report during the first wait is dropped and shifts nothing: the last read of the wait is
// cut short to end with it, and the channel keeps its time-out.
TEST(FlashExchanges, EraseResendTimeline) {
    for (const uint64_t strayAtUs : {uint64_t{0}, uint64_t{1}, uint64_t{1000}, uint64_t{250'500}}) {
        SCOPED_TRACE(testing::Message() << "stray at " << strayAtUs << " us");
        Harness h;
        StartOnFlashPad(h, 0x3009);
        sim::SimFaults silent;
        silent.silent = true;
        h.hid.SetFaults(kFlashPath, silent);
        sim::Report stray{};
        stray[2] = kFlashFrameType;
        stray[5] = FLASH_CMD_ERASE ^ 1;
        if (strayAtUs > 0) h.hid.Inject(kFlashPath, stray, strayAtUs);
        EXPECT_EQ(h.Channel().ReadTimeout(), 200u);
        EXPECT_EQ(h.Flash().EraseFlash(0x08003400, 64), 0);
        std::vector<uint64_t> sentAtMs;
        for (const sim::TranscriptEntry& e : h.Transcript()) {
            if (e.out) sentAtMs.push_back(e.timeUs / 1000 - h.MarkMs());
        }
        EXPECT_EQ(sentAtMs, (std::vector<uint64_t>{0, 1200, 1600, 2000}));
        EXPECT_EQ(h.ElapsedMs(), CFlashBootloader::kEraseAnswerBoundMs)
            << "its answer is waited for to the bound";
        EXPECT_EQ(h.AnswersRead(), strayAtUs > 0 ? 1u : 0u);
        EXPECT_EQ(h.Channel().ReadTimeout(), 200u);
    }
}

// Only 00 05 00 00 and the request's own command code make an answer.
TEST(FlashExchanges, AnswerMatchTest) {
    struct Case {
        sim::StrayKind kind;
        const char* name;
    } cases[] = {
        {sim::StrayKind::WrongCommand, "command"},     {sim::StrayKind::WrongReportByte, "byte 0"},
        {sim::StrayKind::WrongFrameType, "byte 1"},    {sim::StrayKind::WrongReservedLow, "byte 2"},
        {sim::StrayKind::WrongReservedHigh, "byte 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const auto device = StartOnFlashPad(h, 0x3009);
        CFlashBootloader& dlg = h.Flash();
        sim::FlashFaults f;
        f.strayKind = c.kind;
        f.strayRequests = 1;
        device->SetFaults(f);
        EXPECT_EQ(dlg.RunFirmware(), 0);
        EXPECT_EQ(dlg.RunFirmware(), 1) << "the next request is answered properly";
        EXPECT_EQ(h.AnswersRead(), 2u);
    }
}

// The write exchange accepts only the code it sent: 2 for a plain write, 3 for an image chunk.
TEST(FlashExchanges, WriteAcceptsOnlyItsOwnCommandCode) {
    auto answer = [](uint16_t command) {
        sim::Report r{};
        r[2] = 0x05;
        r[5] = static_cast<uint8_t>(command);
        return r;
    };
    const uint8_t data[4] = {9, 9, 9, 9};
    struct Case {
        int image;
        uint16_t answered;
        int result;
    } cases[] = {{0, 2, 1}, {0, 3, 0}, {1, 3, 1}, {1, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "image " << c.image << ", answer " << c.answered);
        Harness h;
        StartOnFlashPad(h, 0x3009);
        CFlashBootloader& dlg = h.Flash();
        h.Channel().SetReadTimeout(10);
        sim::SimFaults silent;
        silent.silent = true;
        h.hid.SetFaults(kFlashPath, silent);
        // The answer comes just after the request: one queued before it would be read off.
        h.hid.Inject(kFlashPath, answer(c.answered), 1);
        EXPECT_EQ(dlg.WriteFlash(data, 0x08003400, 4, 4, c.image), c.result);
        EXPECT_EQ(FrameCommand(h.Written().at(0)), c.image != 0 ? FLASH_CMD_WRITE_IMAGE : FLASH_CMD_WRITE);
    }
}

// A report queued before an exchange's request answers an earlier one (it came late, or twice):
// each exchange reads it off before it sends, so it cannot pass for the answer to its request.
// What is read off is read, and so in the transcript.
TEST(FlashExchanges, ReportsQueuedBeforeTheRequestAreReadOff) {
    const std::vector<uint8_t> data = {1, 2, 3, 4};
    struct Case {
        const char* name;
        uint16_t command;
        std::function<int(CFlashBootloader&)> call;
    } const cases[] = {
        {"write", FLASH_CMD_WRITE_IMAGE,
         [&](CFlashBootloader& d) { return d.WriteFlash(data.data(), 0x08003400, 4, 4, 1); }},
        {"read", FLASH_CMD_READ,
         [](CFlashBootloader& d) {
             uint8_t buf[4];
             return d.ReadFlash(buf, 4, 0x08003434);
         }},
        {"erase", FLASH_CMD_ERASE, [](CFlashBootloader& d) { return d.EraseFlash(0x08003400, 64); }},
        {"run", FLASH_CMD_RUN, [](CFlashBootloader& d) { return d.RunFirmware(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        StartOnFlashPad(h, 0x3009);
        h.Channel().SetReadTimeout(10);
        sim::SimFaults silent;
        silent.silent = true;
        h.hid.SetFaults(kFlashPath, silent);
        sim::Report stale{};
        stale[2] = kFlashFrameType;
        PutLe16(std::span<uint8_t>(stale.data() + 1, 6), 4, c.command);
        h.hid.Inject(kFlashPath, stale);
        h.hid.Inject(kFlashPath, stale);
        EXPECT_EQ(c.call(h.Flash()), 0) << "a silent pad's request is not answered";
        const std::vector<sim::TranscriptEntry> t = h.Transcript();
        ASSERT_GE(t.size(), 3u);
        EXPECT_FALSE(t[0].out);
        EXPECT_FALSE(t[1].out);
        EXPECT_TRUE(t[2].out) << "both read off before the request";
    }
}

TEST(FlashExchanges, ReadsDeliverAnswerDataAndFailuresLeaveTheBufferAlone) {
    Harness h;
    StartOnFlashPad(h, 0x5006, 0x00020136);
    CFlashBootloader& dlg = h.Flash();
    uint8_t chip[4] = {};
    ASSERT_EQ(dlg.ReadChipId(chip, 4), 1);
    EXPECT_EQ(GetLe32(chip, 0), 0x5006u);
    uint8_t version[4] = {};
    ASSERT_EQ(dlg.ReadFlash(version, 4, 0x01017040), 1);
    EXPECT_EQ(GetLe32(version, 0), 0x00020136u);

    sim::SimFaults silent;
    silent.silent = true;
    h.hid.SetFaults(kFlashPath, silent);
    uint8_t untouched[4] = {0xAB, 0xAB, 0xAB, 0xAB};
    EXPECT_EQ(dlg.ReadFlash(untouched, 4, 0x01017040), 0);
    EXPECT_EQ(dlg.ReadChipId(untouched, 4), 0);
    EXPECT_EQ(GetLe32(untouched, 0), 0xABABABABu);
}

// The simulated bootloader is a faithful peer: it refuses a group chip's write whose CRC does
// not match, erases to 0xFF, programs as flash does (a write over bytes not erased, the old
// firmware's included, keeps only the bits both values have) and records what it erased and wrote.
TEST(SimFlashDevice, ChecksGroupCrcAndRecordsMemoryChanges) {
    Harness h;
    const auto device = StartOnFlashPad(h, 0x6006, 0x0000012C);
    CFlashBootloader& dlg = h.Flash();
    EXPECT_EQ(device->ReadWord(0x01017040), 0x12Cu);
    const std::vector<uint8_t> old = device->ReadMemory(0x01018000, 32);
    EXPECT_NE(old, std::vector<uint8_t>(32, 0xFF)) << "the old firmware is there";
    const uint8_t data[4] = {1, 2, 3, 4};

    // The tool believes the chip is outside the group: no CRC, so the chip drops the write.
    dlg.SetChipId(0x3009);
    h.Channel().SetReadTimeout(10);
    EXPECT_EQ(dlg.WriteFlash(data, 0x01018000, 4, 4, 1), 0);
    EXPECT_EQ(device->CrcRejects(), 1);
    EXPECT_TRUE(device->Written().empty());
    EXPECT_EQ(device->ReadMemory(0x01018000, 32), old);

    dlg.SetChipId(0x6006);
    EXPECT_EQ(dlg.EraseFlashPolled(0x01018000, 4), 1);
    EXPECT_EQ(dlg.WriteFlash(data, 0x01018000, 4, 4, 1), 1);
    EXPECT_EQ(dlg.WriteFlash(data, 0x01018002, 2, 4, 1), 1);  // over written bytes, not erased
    EXPECT_EQ(dlg.WriteFlash(data, 0x01018010, 4, 4, 1), 1);  // over the old firmware, never erased
    EXPECT_EQ(dlg.EraseFlashPolled(0x01017040, 32), 1);
    EXPECT_EQ(device->ReadWord(0x01017040), 0xFFFFFFFFu);
    EXPECT_EQ(device->ReadMemory(0x01018000, 4), (std::vector<uint8_t>{1, 2, 3 & 1, 4 & 2}));
    EXPECT_EQ(device->ReadMemory(0x01018010, 4),
              (std::vector<uint8_t>{static_cast<uint8_t>(old[16] & 1), static_cast<uint8_t>(old[17] & 2),
                                    static_cast<uint8_t>(old[18] & 3), static_cast<uint8_t>(old[19] & 4)}));
    EXPECT_EQ(device->Written(),
              (std::vector<sim::FlashRange>{{0x01018000, 4}, {0x01018002, 2}, {0x01018010, 4}}));
    EXPECT_EQ(device->Rewritten(), (std::vector<sim::FlashRange>{{0x01018002, 2}, {0x01018010, 4}}));
    EXPECT_EQ(device->Erased(), (std::vector<sim::FlashRange>{{0x01018000, 4}, {0x01017040, 32}}));
    EXPECT_EQ(dlg.RunFirmware(), 1);
    EXPECT_EQ(device->RunCount(), 1);

    // Faults limited to one command: the run request is missed, others are served.
    sim::FlashFaults f;
    f.ignoreCommand = FLASH_CMD_RUN;
    f.ignoreRequests = -1;
    device->SetFaults(f);
    EXPECT_EQ(dlg.RunFirmware(), 0);
    EXPECT_EQ(device->RunCount(), 1);
    uint8_t chip[4];
    EXPECT_EQ(dlg.ReadChipId(chip, 4), 1);
}

}  // namespace
}  // namespace brivon::test

namespace brivon::test {
namespace {

// A request report as the tool sends it, built here for the simulated bootloader alone.
sim::Report RequestReport(uint16_t command, uint32_t address, uint32_t size,
                          const std::vector<uint8_t>& data) {
    sim::Report r{};
    std::vector<uint8_t> f(64, 0);
    f[0] = kFlashFrameType;
    PutLe16(f, 1, command);
    // A read asks for `size` bytes in its data length, as the tool's read request does.
    PutLe16(f, 5, static_cast<uint16_t>(command == FLASH_CMD_READ ? size : data.size()));
    PutLe32(f, 9, size);
    PutLe32(f, 13, address);
    std::copy(data.begin(), data.end(), f.begin() + 17);
    std::copy(f.begin(), f.end(), r.begin() + 1);
    return r;
}

// The bootloader's memory is held in pages made on first write: writes and erases that cross a
// page edge, cover a page in part or whole, or reach the top of the address space read back as a
// byte-by-byte memory would, and a write over bytes not erased since they were written is noted.
TEST(SimFlashDevice, PagedMemoryReadsBackLikeFlash) {
    sim::SimFlashDevice dev(0x3009, 0xFFFFFFFF);  // without firmware: every byte erased
    std::vector<sim::Report> answers;
    const auto send = [&](uint16_t command, uint32_t address, uint32_t size,
                          const std::vector<uint8_t>& data) {
        answers.clear();
        dev.OnOutputReport(RequestReport(command, address, size, data), answers);
        ASSERT_EQ(answers.size(), 1u);
    };
    const std::vector<uint8_t> data = Iota(46);

    // 46 bytes across the edge of two pages, with 16 erased bytes on either side.
    send(FLASH_CMD_WRITE_IMAGE, 0x08000FE8, 46, data);
    std::vector<uint8_t> expected(78, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 16);
    EXPECT_EQ(dev.ReadMemory(0x08000FD8, 78), expected);

    // A part of each page erased; the rest of the written bytes stays.
    send(FLASH_CMD_ERASE, 0x08000FF0, 0x10, {});
    std::fill(expected.begin() + 16 + 8, expected.begin() + 16 + 24, uint8_t{0xFF});
    EXPECT_EQ(dev.ReadMemory(0x08000FD8, 78), expected);

    // Writing the erased bytes again is no rewrite; writing over bytes still written is one, and
    // only clears bits (0 and 1 stay 0 and 1 under 7).
    send(FLASH_CMD_WRITE_IMAGE, 0x08000FF0, 16, std::vector<uint8_t>(16, 0xA5));
    EXPECT_TRUE(dev.Rewritten().empty());
    send(FLASH_CMD_WRITE_IMAGE, 0x08000FE8, 2, {7, 7});
    EXPECT_EQ(dev.Rewritten(), (std::vector<sim::FlashRange>{{0x08000FE8, 2}}));

    // A read request answers from the pages too.
    send(FLASH_CMD_READ, 0x08000FE6, 6, {});
    EXPECT_EQ(std::vector<uint8_t>(answers[0].begin() + 1 + 18, answers[0].begin() + 1 + 24),
              (std::vector<uint8_t>{0xFF, 0xFF, 0, 1, 2, 3}));

    // Whole pages erased, then the last bytes of the address space written and erased.
    send(FLASH_CMD_ERASE, 0x08000000, 0x2000, {});
    EXPECT_EQ(dev.ReadMemory(0x08000FD8, 78), std::vector<uint8_t>(78, 0xFF));
    send(FLASH_CMD_WRITE_IMAGE, 0xFFFFFFFC, 4, {1, 2, 3, 4});
    EXPECT_EQ(dev.ReadWord(0xFFFFFFFC), 0x04030201u);
    send(FLASH_CMD_ERASE, 0xFFFFFFF0, 0x100, {});
    EXPECT_EQ(dev.ReadWord(0xFFFFFFFC), 0xFFFFFFFFu);

    // A megabyte image lands whole.
    const std::vector<uint8_t> big = fwgen::PatternImage(1u << 20, 5);
    for (uint32_t off = 0; off < big.size(); off += 46) {
        const uint32_t n = std::min<uint32_t>(46, static_cast<uint32_t>(big.size()) - off);
        send(FLASH_CMD_WRITE_IMAGE, 0x08003400 + off, n,
             std::vector<uint8_t>(big.begin() + off, big.begin() + off + n));
    }
    EXPECT_EQ(dev.ReadMemory(0x08003400, 1u << 20), big);
}

// The bootloader starts out holding old firmware, and does what the fault settings say: an erase
// answered only once done, a chip that keeps its id to itself, one write answered late (just
// before the next answer), one write lost, and reads refused outside the version word.
TEST(SimFlashDevice, StartsWithOldFirmwareAndMisbehavesAsTold) {
    sim::SimFlashDevice dev(0x3009, 300);
    const uint32_t old = sim::SimFlashDevice::kOldImageSize;
    EXPECT_EQ(dev.ReadWord(0x08003434), 300u);
    const std::vector<uint8_t> image = dev.ReadMemory(0x08003400, old);
    EXPECT_EQ(std::count(image.begin(), image.end(), uint8_t{0xFF}), 0) << "not erased";
    EXPECT_EQ(dev.ReadMemory(0x08003400 + old, 8), std::vector<uint8_t>(8, 0xFF)) << "behind it, erased";

    dev.SetEraseMs(250);
    sim::FlashFaults f;
    f.chipIdSilent = true;
    f.lateAnswerWrite = 2;
    f.dropWrite = 3;
    f.readProtected = true;
    dev.SetFaults(f);
    struct Step {
        uint16_t command;
        uint32_t address;
        uint32_t size;
        std::vector<uint16_t> answered;  // the command codes of the answers, in order
        uint64_t delayUs;                // of the last answer
    } const steps[] = {
        {FLASH_CMD_ERASE, 0x08003400, 16, {FLASH_CMD_ERASE}, 250000},
        {FLASH_CMD_CHIP_ID, 0, 4, {}, 0},
        {FLASH_CMD_WRITE_IMAGE, 0x08003400, 4, {FLASH_CMD_WRITE_IMAGE}, 0},
        {FLASH_CMD_WRITE_IMAGE, 0x08003404, 4, {}, 0},  // its answer is held back
        {FLASH_CMD_WRITE_IMAGE, 0x08003408, 4, {}, 0},  // lost
        {FLASH_CMD_WRITE, 0x0800340C, 4, {FLASH_CMD_WRITE_IMAGE, FLASH_CMD_WRITE}, 0},
        {FLASH_CMD_READ, 0x08003400, 4, {}, 0},
        {FLASH_CMD_READ, 0x08003430, 8, {}, 0},  // reaches past the version word
        {FLASH_CMD_READ, 0x08003434, 4, {FLASH_CMD_READ}, 0},
    };
    std::vector<sim::TimedAnswer> answers;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message()
                     << "command " << step.command << std::hex << " at 0x" << step.address);
        answers.clear();
        dev.OnOutputReportTimed(RequestReport(step.command, step.address, step.size, Iota(step.size)),
                                answers);
        std::vector<uint16_t> commands;
        for (const sim::TimedAnswer& a : answers) {
            commands.push_back(GetLe16(std::span<const uint8_t>(a.report.data() + 1, 6), 4));
        }
        EXPECT_EQ(commands, step.answered);
        if (!answers.empty()) {
            EXPECT_EQ(answers.back().delayUs, step.delayUs);
        }
    }
    EXPECT_EQ(GetLe32(std::span<const uint8_t>(answers.back().report.data() + 1 + 18, 4), 0), 300u);
    EXPECT_EQ(dev.ReadMemory(0x08003408, 4), std::vector<uint8_t>(4, 0xFF)) << "the lost write";
    EXPECT_EQ(dev.ReadMemory(0x08003404, 4), (std::vector<uint8_t>{0, 1, 2, 3}))
        << "the late one was written";
}

}  // namespace
}  // namespace brivon::test
