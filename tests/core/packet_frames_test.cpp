// Outgoing packet frames, byte for byte as they reach a packet device, with their trace lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "packet/PacketProtocol.h"
#include "support/PacketFrames.h"

namespace brivon::test {
namespace {

const char* const kPacketPath = "/sim/packet-device";

// A tool with a packet device whose bootloader never answers: only what the tool writes counts.
struct PacketFramesTest : ::testing::Test {
    void SetUp() override {
        h.Start();
        h.AddDevice(kPacketPath, 0x3A7E, 0x5750);
        ASSERT_EQ(h.Channel().DetectDevice(), 1);
        ASSERT_EQ(h.FlashCommand(), 0u);
        ASSERT_EQ(h.Channel().Open(), 1);
        h.trace.Clear();
    }

    // The bytes handed to WriteHid for each report written: the length byte N and the N frame
    // bytes behind report id 0. What the report holds behind them carries no meaning.
    std::vector<Bytes> Sent() const {
        const std::vector<sim::Report> written = h.Written();
        // EXPECT rather than ASSERT, so a wrong id is reported and the frames are still returned
        // for comparison.
        for (const sim::Report& r : written) EXPECT_EQ(r[0], 0) << "report id";
        return LengthAndFrames(written);
    }

    static Bytes Concat(Bytes head, const Bytes& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }

    // The values wrap after 0xFF: with the default start, index 96 holds 0x00. Neighbouring bytes
    // differ, so a lost, doubled or shifted byte shows up in a comparison.
    static Bytes Counting(size_t n, uint8_t first = 0xA0) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
        return b;
    }

    Harness h;
};

TEST_F(PacketFramesTest, OneReportPacketsAreFramedAsTheDeviceExpects) {
    const Bytes block = Counting(28, 0x40);
    const Bytes data32 = Counting(32);
    const Bytes data10 = Counting(10, 0x10);
    struct Case {
        const char* name;
        std::function<void(CPacketBootloader&)> send;
        Bytes expected;
        std::vector<std::string> trace;
    } cases[] = {
        {"GET_FIRMWARE_VERSION",
         [](CPacketBootloader& d) { d.SendFirmwarePacket(GET_FIRMWARE_VERSION); },
         {0x05, 0x00, 0x16, 0x01, 0x00, 0x04},
         {"SendFirmwarePacket cmd 4\n"}},
        {"SET_FIRMWARE_FINISH",
         [](CPacketBootloader& d) { d.SendFirmwarePacket(SET_FIRMWARE_FINISH, nullptr, 0); },
         {0x05, 0x00, 0x16, 0x01, 0x00, 0x02},
         {"SendFirmwarePacket cmd 2\n"}},
        {"SET_FIRMWARE_INFO",
         [&](CPacketBootloader& d) { d.SendFirmwarePacket(SET_FIRMWARE_INFO, block.data(), 28); },
         Concat({0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00}, block),
         {"SendFirmwarePacket cmd 1\n"}},
        {"SET_FIRMWARE_DATA 32",
         [&](CPacketBootloader& d) { d.SendFirmwareData(data32.data(), 32); },
         Concat({0x27, 0x00, 0x16, 0x23, 0x00, 0x00, 0x20, 0x00}, data32),
         {"WriteHid 39 btye sucessful\n"}},
        {"SET_FIRMWARE_DATA 10",
         [&](CPacketBootloader& d) { d.SendFirmwareData(data10.data(), 10); },
         Concat({0x11, 0x00, 0x16, 0x0D, 0x00, 0x00, 0x0A, 0x00}, data10),
         {"WriteHid 17 btye sucessful\n"}},
        {"SET_FIRMWARE_DATA 0",
         [&](CPacketBootloader& d) { d.SendFirmwareData(data10.data(), 0); },
         {0x05, 0x00, 0x16, 0x01, 0x00, 0x00},
         {"WriteHid 5 btye sucessful\n"}},
        {"SET_FIRMWARE_DATA -7",
         [&](CPacketBootloader& d) { d.SendFirmwareData(data10.data(), -7); },
         {0x05, 0x00, 0x16, 0x01, 0x00, 0x00},
         {"WriteHid 5 btye sucessful\n"}},
        {"code with a payload length of 0",
         [](CPacketBootloader& d) { d.SendFirmwarePacket(SET_FIRMWARE_INFO, nullptr, 0); },
         {0x05, 0x00, 0x16, 0x01, 0x00, 0x01},
         {"SendFirmwarePacket cmd 1\n"}},
        {"MSG_UPDATE_REQUEST",
         [](CPacketBootloader& d) { EXPECT_NE(d.SendShortMessage(MSG_UPDATE_REQUEST, 0), 0); },
         {0x05, 0x00, 0x1A, 0x01, 0x00, 0x00},
         {}},
        {"MSG_RETRY",
         [](CPacketBootloader& d) { EXPECT_NE(d.SendShortMessage(MSG_RETRY, 0), 0); },
         {0x05, 0x00, 0x1D, 0x01, 0x00, 0x00},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.Mark();
        h.trace.Clear();
        c.send(h.Packet());
        ExpectReports(Sent(), {c.expected});
        EXPECT_EQ(h.trace.Lines(), c.trace);
    }
}

TEST_F(PacketFramesTest, DataFrameLongerThan39BytesGoesInPiecesWithoutHeadersOfTheirOwn) {
    const Bytes data = Counting(33);
    h.Packet().SendFirmwareData(data.data(), 33);
    const Bytes frame = Concat({0x00, 0x16, 0x24, 0x00, 0x00, 0x21, 0x00}, data);
    ASSERT_EQ(frame.size(), 40u);
    ExpectReports(Sent(), {Concat({0x27}, Bytes(frame.begin(), frame.begin() + 39)), {0x01, data.back()}});
    EXPECT_EQ(h.trace.Lines(),
              (std::vector<std::string>{"WriteHid 39 btye sucessful\n", "WriteHid 1 btye sucessful\n"}));
}

TEST_F(PacketFramesTest, LargestFrameIsReassembledExactlyFromItsPieces) {
    // 1017 payload bytes fill the 1024-byte assembly buffer: 26 pieces of 39 and one of 10.
    const Bytes data = Counting(1017);
    h.Packet().SendFirmwareData(data.data(), 1017);
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 27u);
    Bytes joined;
    for (size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(sent[i][0], i + 1 < sent.size() ? 39 : 10) << "piece " << i;
        joined.insert(joined.end(), sent[i].begin() + 1, sent[i].end());
    }
    EXPECT_EQ(joined, Concat({0x00, 0x16, 0xFC, 0x03, 0x00, 0xF9, 0x03}, data));
    EXPECT_EQ(h.trace.Count("WriteHid 39 btye sucessful\n"), 26u);
    EXPECT_EQ(h.trace.Count("WriteHid 10 btye sucessful\n"), 1u);
}

TEST_F(PacketFramesTest, PacketsTooLargeForTheirBufferAreNotSent) {
    // A payload past the assembly buffer, a command too long for one report and a length with no
    // bytes behind it would each overrun a buffer or send bytes that were never given: nothing goes out.
    const Bytes big = Counting(1100);
    h.Packet().SendFirmwareData(big.data(), 1018);
    h.Packet().SendFirmwarePacket(SET_FIRMWARE_INFO, big.data(), 57);
    h.Packet().SendFirmwareData(nullptr, 8);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(h.trace.Lines(), std::vector<std::string>{"SendFirmwarePacket cmd 1\n"});

    // 56 payload bytes are the most one command report carries: a 63-byte frame.
    h.Packet().SendFirmwarePacket(SET_FIRMWARE_INFO, big.data(), 56);
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0],
              Concat({0x3F, 0x00, 0x16, 0x3B, 0x00, 0x01, 0x38, 0x00}, Bytes(big.begin(), big.begin() + 56)));
}

TEST_F(PacketFramesTest, FailedPieceDropsTheRestOfItsFrame) {
    // The device leaves after the first piece: the second cannot be written and is not retried.
    sim::SimFaults faults;
    faults.unplugAfter = 1;
    h.hid.SetFaults(kPacketPath, faults);
    const Bytes data = Counting(40);
    h.Packet().SendFirmwareData(data.data(), 40);
    EXPECT_EQ(Sent().size(), 1u);
    EXPECT_EQ(h.trace.Lines(),
              (std::vector<std::string>{"WriteHid 39 btye sucessful\n", "WriteHid error\n"}));

    // With the first piece failing nothing at all is written.
    h.Mark();
    h.trace.Clear();
    h.Packet().SendFirmwareData(data.data(), 40);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(h.trace.Lines(), std::vector<std::string>{"WriteHid error\n"});
}

TEST_F(PacketFramesTest, UnwrittenCommandLeavesOnlyItsTraceLine) {
    h.hid.Unplug(kPacketPath);
    h.Packet().SendFirmwarePacket(GET_FIRMWARE_VERSION);
    EXPECT_EQ(h.trace.Lines(), std::vector<std::string>{"SendFirmwarePacket cmd 4\n"});
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PacketFramesTest, StartBlockCarriesThreeWordsAndSixteenZeroBytes) {
    UpdateInfo info;
    std::fill(std::begin(info.m_PacketData), std::end(info.m_PacketData), uint8_t{0xEE});
    info.m_desVersion = 0x00020089;  // 1.37 beta2
    info.m_nStartAddress = 0x08014000;
    info.m_nImageSize = 0x0001F3A5;
    info.m_nBytesSent = 0xDEADBEEF;
    info.m_nSectionOffset = 0x12345678;
    h.Packet().SendFirmwareInfo(info);
    const Bytes expected = {0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00,  // header
                            0x89, 0x00, 0x02, 0x00, 0x00, 0x40, 0x01, 0x08, 0xA5, 0xF3, 0x01, 0x00, 0, 0,
                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0};
    ExpectReports(Sent(), {expected});
    EXPECT_EQ(h.trace.Lines(), std::vector<std::string>{"SendFirmwarePacket cmd 1\n"});
}

TEST(PacketShortMessage, ReportsWhetherTheReportWasWritten) {
    Harness h;
    h.Start();
    h.hid.AddDevice(kPacketPath, 0x3A7E, 0x5750);
    CPacketBootloader& packet = h.Packet();
    ASSERT_EQ(h.Channel().DetectDevice(), 1);
    EXPECT_EQ(packet.SendShortMessage(MSG_RETRY, 0), 0) << "write handle not open";
    ASSERT_EQ(h.Channel().Open(), 1);
    EXPECT_NE(packet.SendShortMessage(MSG_RETRY, 0), 0);
    EXPECT_EQ(h.hid.ReportsWritten(kPacketPath), 1u);
    EXPECT_TRUE(h.trace.Lines().size() == 1 && h.trace.Lines()[0].rfind("m_DevicePath:", 0) == 0)
        << "no trace line of its own";
}

}  // namespace
}  // namespace brivon::test
