// Reading a packet device's firmware version: the request, the reads until the
// version report arrives, what the title shows, and the bound that ends the wait
// for a device that never reports.
#include <gtest/gtest.h>

#include "packet/PacketProtocol.h"
#include "support/PacketFrames.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

constexpr const char* kTitleEn = "Brivon Update v2.30";

// Runs the version query of an arrival notice; what it wrote and traced is what came after the mark.
void QueryOnArrival(Harness& h) {
    h.Mark();
    h.trace.Clear();
    h.hid.Notify(DBT_DEVICEARRIVAL);
    h.PumpNotices();
}

std::vector<Bytes> WrittenReports(const Harness& h) {
    return LengthAndFrames(h.Written());
}

// A pad present when the dialog opens shows its version at once, as after an arrival.
TEST(PacketVersion, ReadAtStartPutsTheVersionInTheTitle) {
    Harness h;
    StartOnPacketPad(h, kBootTypeWord, 0x0002013A);
    EXPECT_EQ(h.DevVersion(), 0x0002013Au);
    EXPECT_EQ(h.window.Title(), std::string(kTitleEn) + "(GamePad V3.14 beta2)");
    EXPECT_TRUE(h.trace.Contains("cur_devVersion 0x2013a\n"));
}

TEST(PacketVersion, ArrivalPutsTheVersionInTheTitle) {
    struct Case {
        uint32_t word;
        const char* title;
    } cases[] = {
        {300, "Brivon Update v2.30(GamePad V3.00)"},
        {0x00020136, "Brivon Update v2.30(GamePad V3.10 beta2)"},
        {0x0000FFFF, "Brivon Update v2.30(GamePad V655.35)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Harness h;
        StartOnPacketPad(h, kBootTypeWord, c.word);
        const uint64_t before = h.clock.NowMs();
        QueryOnArrival(h);
        EXPECT_EQ(h.window.Title(), c.title);
        EXPECT_EQ(h.DevVersion(), c.word);
        EXPECT_EQ(WrittenReports(h), std::vector<Bytes>{VersionRequestReport()});
        const std::vector<std::string> expected = {
            "m_DevicePath:pad\n",
            "SendFirmwarePacket cmd 4\n",
            " 11 Bytes received from sender\n",
            FormatString("cur_devVersion 0x%x\n", c.word),
        };
        EXPECT_EQ(h.trace.Lines(), expected);
        EXPECT_EQ(h.clock.NowMs(), before) << "an answer at once costs no wait";
    }
}

TEST(PacketVersion, NoValidFirmwareShowsTheInstructionsAndKeepsTheTitle) {
    Harness h;
    StartOnPacketPad(h, kBootTypeWord, 0xFFFFFFFF);
    const auto titles = h.window.Titles();
    QueryOnArrival(h);
    EXPECT_EQ(h.window.Titles(), titles);
    EXPECT_EQ(h.DevVersion(), 0xFFFFFFFFu);
    const auto boxes = h.window.Boxes();
    ASSERT_EQ(boxes.size(), 2u);  // at start and on the arrival
    EXPECT_EQ(boxes[1].text, h.dlg->LoadLocalizedString(TXT_INSTRUCTIONS));
    EXPECT_EQ(boxes[1].caption, kTitleEn);
    EXPECT_EQ(boxes[1].buttons, MessageBoxButtons::Ok);
    EXPECT_EQ(WrittenReports(h), std::vector<Bytes>{VersionRequestReport()})
        << "the query ended on that report";
}

// A device that sends the "not read" marker as its version has not answered yet: the query reads
// on and the marker is never shown; and a silent device ends it after 5 reads of 200 ms, each followed by a
// retry.
TEST(PacketVersion, ReadsUntilARealVersionOrTheBound) {
    struct Case {
        const char* name;
        std::vector<uint32_t> reports;  // version reports waiting when the query starts
        uint32_t version;               // the device version afterwards
        size_t retries;
        uint64_t waitedMs;
    } cases[] = {
        {"marker, then a version", {0x5A5A5A5A, 310}, 310, 0, 0},
        {"marker only", {0x5A5A5A5A}, kVersionNotRead, 4, 800},
        {"silent", {}, kVersionNotRead, 5, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.AddDevice(kPadPath, 0x3A7E, 0x5750);  // answers nothing by itself
        h.Start();
        for (uint32_t word : c.reports) h.hid.Inject(kPadPath, VersionReport(word));
        const auto titles = h.window.Titles();
        const uint64_t before = h.clock.NowMs();
        QueryOnArrival(h);
        EXPECT_EQ(h.DevVersion(), c.version);
        EXPECT_EQ(h.clock.NowMs() - before, c.waitedMs);
        std::vector<Bytes> expected = {VersionRequestReport()};
        expected.insert(expected.end(), c.retries, RetryReport());
        EXPECT_EQ(WrittenReports(h), expected);
        EXPECT_EQ(h.trace.Count("recv() failed with error code 0x102\n"), c.retries);
        EXPECT_EQ(h.trace.Count("cur_devVersion 0x5a5a5a5a\n"), c.reports.empty() ? 0u : 1u);
        if (c.version == kVersionNotRead) {
            EXPECT_EQ(h.window.Titles(), titles);
            EXPECT_TRUE(h.trace.Contains("no version report after 5 reads\n"));
        } else {
            EXPECT_EQ(h.window.Title(), "Brivon Update v2.30(GamePad V3.10)");
        }
    }
}

// Frames that are not the version report are passed over while the query reads on.
TEST(PacketVersion, StrayFramesBeforeTheVersionArePassedOver) {
    for (const sim::StrayFrame kind :
         {sim::StrayFrame::WrongHeaderByte, sim::StrayFrame::UnknownType, sim::StrayFrame::UnknownCode}) {
        SCOPED_TRACE(static_cast<int>(kind));
        Harness h;
        const auto dev = StartOnPacketPad(h, kBootTypeWord, 300);
        dev->SetFaults({0, 0x15, kind});
        QueryOnArrival(h);
        EXPECT_EQ(h.window.Title(), "Brivon Update v2.30(GamePad V3.00)");
        size_t reads = 0;
        for (const std::string& line : h.trace.Lines()) {
            reads += line.find("Bytes received from sender") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(reads, 2u);
        EXPECT_EQ(h.trace.Count("cur_devVersion 0x12c\n"), 1u);
        EXPECT_EQ(WrittenReports(h), std::vector<Bytes>{VersionRequestReport()});
    }
}

// Every frame read during the query is dispatched as during an update: a verification record
// starts the file selection on the calling thread.
TEST(PacketVersion, VerificationRecordDuringTheQueryStartsTheSelection) {
    Harness h;
    h.AddDevice(kPadPath, 0x3A7E, 0x5750);
    h.Start();
    Bytes frame(44, 0);
    frame[1] = 0x19;
    frame[2] = 40;
    PutLe32(frame, 40, kBootTypeWord);
    h.hid.Inject(kPadPath, InputReport(frame));
    h.hid.Inject(kPadPath, VersionReport(300));
    h.window.CancelFileDialog();
    QueryOnArrival(h);
    EXPECT_EQ(h.window.FileDialogs().size(), 1u);
    EXPECT_TRUE(h.trace.Contains("verification id OK\n"));
    EXPECT_EQ(h.Stopped(), 1u);
    EXPECT_EQ(h.DevVersion(), 300u);
    EXPECT_EQ(WrittenReports(h), std::vector<Bytes>{VersionRequestReport()});
}

}  // namespace
}  // namespace brivon::test
