// Updating a packet device end to end against the simulated packet bootloader:
// the exact reports in order, the progress bar, the completion, the boot-mode and
// failure boxes, refusals, a device that falls silent or leaves, stray frames and
// version reports during an update.
#include <gtest/gtest.h>

#include <filesystem>

#include "packet/PacketProtocol.h"
#include "support/OpenFiles.h"
#include "support/PacketFrames.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

using sim::SimPacketDevice;

constexpr const char* kTitleEn = "Brivon Update v2.30";

Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// The dialog on a packet pad, and the firmware files of its updates.
struct UpdateBench {
    explicit UpdateBench(uint32_t typeWord = kBootTypeWord, uint32_t version = 300,
                         HookedModel::Hook hook = {})
        : dev(StartOnPacketPad(h, typeWord, version, std::move(hook))) {}

    // A firmware file with one section holding `image`, and `trailing` bytes behind it.
    std::string Firmware(const Bytes& image, uint16_t version = 100, uint16_t beta = 0, size_t trailing = 0) {
        Bytes file = fwgen::BuildFirmwareFile({fwgen::MakeSection(version, beta, 0x08004000, 0, image)});
        const Bytes after = fwgen::PatternImage(trailing, 99);
        file.insert(file.end(), after.begin(), after.end());
        return h.WriteFile(file);
    }
    // Every report the tool wrote since the last update began: the length byte and the frame bytes.
    std::vector<Bytes> Written() const { return LengthAndFrames(h.Written()); }

    Harness h;
    std::shared_ptr<SimPacketDevice> dev;
};

size_t CountReports(const std::vector<Bytes>& reports, const Bytes& wanted) {
    return static_cast<size_t>(std::count(reports.begin(), reports.end(), wanted));
}

// A 100-byte image goes out as 32, 32, 32 and 4 bytes whether or not the file goes on behind
// it; the device's request after the last piece gets the finish command.
TEST(PacketUpdate, FullUpdateSendsExactReportsInOrder) {
    for (const size_t trailing : {size_t{0}, size_t{40}}) {
        SCOPED_TRACE(trailing);
        UpdateBench b;
        const Bytes image = fwgen::PatternImage(100, 4);
        b.h.Update(b.Firmware(image, 137, 2, trailing));

        ExpectReports(b.Written(), {
                                       UpdateRequestReport(),
                                       StartBlockReport(0x00020089, 0x08004000, 100),
                                       DataReport(Slice(image, 0, 32)),
                                       DataReport(Slice(image, 32, 64)),
                                       DataReport(Slice(image, 64, 96)),
                                       DataReport(Slice(image, 96, 100)),
                                       FinishReport(),
                                   });
        // The bar stays at the click's 0 after the first piece, then 64, 96, 100, and goes back
        // to 0 once the completion box is closed.
        EXPECT_EQ(b.h.Progress(), (std::vector<int>{0, 64, 96, 100, 0}));
        ASSERT_EQ(b.h.Boxes().size(), 2u);
        EXPECT_EQ(b.h.Boxes()[0].text, "New firmware 1.37 beta2 and current is 3.00\n");
        EXPECT_EQ(b.h.Boxes()[1].text, "\n Firmware upgraded! \n");
        EXPECT_EQ(b.h.Boxes()[1].caption, kTitleEn);
        EXPECT_EQ(b.h.Boxes()[1].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(b.h.window.Visible(IDC_DONE_LABEL));
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
        EXPECT_EQ(b.h.Info().m_nBytesSent, 100u);
        EXPECT_EQ(b.h.Stopped(), 1u);
        EXPECT_EQ(b.h.PacketState(), 3u);
        EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath));

        const auto st = b.dev->GetStatus();
        EXPECT_EQ(st.phase, SimPacketDevice::Phase::Finished);
        EXPECT_EQ(st.image, image);
        EXPECT_EQ(st.bytesBeyondImage, 0u);
        EXPECT_EQ(st.version, 0x00020089u);
        EXPECT_EQ(b.h.ElapsedMs(), 0u) << "a device that answers at once costs no read time-out";
    }
}

TEST(PacketUpdate, FullUpdateTraceLines) {
    UpdateBench b;
    b.h.Update(b.Firmware(fwgen::PatternImage(100, 4)));
    const std::vector<std::string> expected = {
        "send() is OK!\n",
        "Bytes Sent: 5\n",
        " 44 Bytes received from sender\n",
        "firmware type 1\n",
        "verification id OK\n",
        "SendFirmwarePacket cmd 1\n",
        "desVersion is 100\n",
        " 5 Bytes received from sender\n",
        "WriteHid 39 btye sucessful\n",
        "update file is 0x64\n",
        " 5 Bytes received from sender\n",
        "WriteHid 39 btye sucessful\n",
        "\nSET_FIRMWARE_DATA read_pos 32 offset 0x40\n\n",
        " 5 Bytes received from sender\n",
        "WriteHid 39 btye sucessful\n",
        "\nSET_FIRMWARE_DATA read_pos 32 offset 0x60\n\n",
        " 5 Bytes received from sender\n",
        "WriteHid 11 btye sucessful\n",
        "\nSET_FIRMWARE_DATA read_pos 4 offset 0x64\n\n",
        "update successful\n",
        " 5 Bytes received from sender\n",
        "SendFirmwarePacket cmd 2\n",
        "m_DevicePath:pad\n",
        "Exit Usb_UpdateThread\n",
    };
    EXPECT_EQ(b.h.trace.Lines(), expected);
}

// The bar of an image with two or more pieces per percent: 0 at the click, then 1 to 100 once
// each, then 0 once the completion was shown.
std::vector<int> PercentSteps() {
    std::vector<int> steps = {0};
    for (int p = 1; p <= 100; ++p) steps.push_back(p);
    steps.push_back(0);
    return steps;
}

// Images of one piece or of whole pieces: the last piece is never padded, and an image of one
// piece is finished on the next request.
TEST(PacketUpdate, ImageSizesAtPieceBoundaries) {
    struct Case {
        size_t size;
        std::vector<int> progress;
    } cases[] = {{1, {0, 100, 0}},
                 {32, {0, 100, 0}},
                 {33, {0, 100, 0}},
                 {64, {0, 100, 0}},
                 {65, {0, 98, 100, 0}},
                 {97, {0, 65, 98, 100, 0}},
                 // Two pieces per percent: the bar moves once per whole percent, the frames stay.
                 {6400, PercentSteps()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        UpdateBench b;
        const Bytes image = fwgen::PatternImage(c.size, 9);
        b.h.Update(b.Firmware(image, 100, 0, 50));
        std::vector<Bytes> expected = {UpdateRequestReport(),
                                       StartBlockReport(100, 0x08004000, static_cast<uint32_t>(c.size))};
        for (size_t at = 0; at < c.size; at += 32) {
            expected.push_back(DataReport(Slice(image, at, std::min(c.size, at + 32))));
        }
        expected.push_back(FinishReport());
        ExpectReports(b.Written(), expected);
        EXPECT_EQ(b.h.Progress(), c.progress);
        EXPECT_EQ(b.dev->GetStatus().image, image);
        EXPECT_EQ(b.dev->GetStatus().phase, SimPacketDevice::Phase::Finished);
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
    }
}

TEST(PacketUpdate, FirmwareTypeDecidesBootMode) {
    struct Case {
        uint32_t typeWord;
        bool accepted;
    } cases[] = {
        {SimPacketDevice::TypeWord(0x0105, 2, 1), true},
        {SimPacketDevice::TypeWord(0x0105, 2, 200), true},
        {SimPacketDevice::TypeWord(0x0105, 2, 2), false},
        {SimPacketDevice::TypeWord(0x0001, 0, 0), false},
        {SimPacketDevice::TypeWord(0xFFFF, 0xFF, 0xFF), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.typeWord);
        UpdateBench b(c.typeWord);
        const Bytes image = fwgen::PatternImage(40, 2);
        b.h.Update(b.Firmware(image, 502));
        EXPECT_EQ(b.h.Packet().FirmwareFamily(), c.typeWord >> 16);
        EXPECT_EQ(b.h.Packet().FirmwareVariant(), (c.typeWord >> 8) & 0xFF);
        EXPECT_EQ(b.h.Packet().FirmwareType(), c.typeWord & 0xFF);
        EXPECT_TRUE(b.h.trace.Contains(FormatString("firmware type %u\n", c.typeWord & 0xFF)));
        EXPECT_EQ(b.h.Stopped(), 1u);
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        if (c.accepted) {
            EXPECT_EQ(b.dev->GetStatus().image, image);
            EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
            continue;
        }
        const std::string bootMode = "Firmware update failure, please handle work in BOOT mode\n";
        ASSERT_EQ(b.h.Boxes().size(), 1u);
        EXPECT_EQ(b.h.Boxes()[0].text, bootMode);
        EXPECT_EQ(b.h.Boxes()[0].caption, kTitleEn);
        EXPECT_EQ(b.h.Boxes()[0].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(b.h.trace.Contains(bootMode));
        EXPECT_TRUE(b.h.window.FileDialogs().empty());
        ExpectReports(b.Written(), {UpdateRequestReport()});
        EXPECT_TRUE(b.h.trace.Contains("Exit Usb_UpdateThread\n"));
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Refused);
        EXPECT_EQ(b.h.Engine().LastOutcome()->refusal, RefusalReason::NotInBootMode);
    }
}

// The device reports a failed update on one of its data requests: the failure box, nothing
// more sent, the button enabled again while the device is present.
TEST(PacketUpdate, DeviceFailureCodeEndsTheUpdate) {
    struct Case {
        uint32_t onRequest;
        uint8_t code;
        size_t piecesSent;
    } cases[] = {{1, 0x15, 0}, {3, 0x18, 2}, {4, 0x15, 3}, {5, 0x18, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onRequest);
        UpdateBench b;
        b.dev->SetFaults({c.onRequest, c.code, sim::StrayFrame::None});
        const Bytes image = fwgen::PatternImage(100, 4);
        b.h.Update(b.Firmware(image));
        const auto written = b.Written();
        ASSERT_EQ(written.size(), 2 + c.piecesSent);
        EXPECT_EQ(CountReports(written, FinishReport()), 0u);
        ASSERT_EQ(b.h.Boxes().size(), 2u);
        EXPECT_EQ(b.h.Boxes()[1].text, "Firmware update failure\n");
        EXPECT_EQ(b.h.Boxes()[1].caption, kTitleEn);
        EXPECT_EQ(b.h.Boxes()[1].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_FALSE(b.h.window.Visible(IDC_DONE_LABEL));
        EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath));
        EXPECT_EQ(b.h.Stopped(), 1u);
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
        EXPECT_EQ(b.dev->GetStatus().phase, SimPacketDevice::Phase::Failed);
    }
}

// No file chosen, the confirmation declined, or the file refused for the device: the worker
// ends with nothing sent after the update request.
TEST(PacketUpdate, DeclineOrRefusalSendsNothingAfterTheVerification) {
    struct Case {
        const char* name;
        uint32_t typeWord;
        uint16_t fileVersion;
        bool chooseFile;
        std::vector<int> answers;
        size_t boxes;
        OutcomeKind outcome;
    } cases[] = {
        {"file dialog cancelled", kBootTypeWord, 100, false, {}, 0, OutcomeKind::Declined},
        {"confirmation cancelled", kBootTypeWord, 100, true, {IDCANCEL}, 1, OutcomeKind::Declined},
        {"below the family's minimum",
         SimPacketDevice::TypeWord(0x0105, 1, 1),
         136,
         true,
         {},
         0,
         OutcomeKind::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b(c.typeWord);
        b.h.window.AnswerNextBoxes(c.answers);
        const std::string path = b.Firmware(fwgen::PatternImage(64, 1), c.fileVersion);
        b.h.Update(c.chooseFile ? path : std::string());
        ExpectReports(b.Written(), {UpdateRequestReport()});
        EXPECT_EQ(b.h.Boxes().size(), c.boxes);
        EXPECT_EQ(b.h.window.FileDialogs().size(), 1u);
        EXPECT_EQ(b.h.Stopped(), 1u);
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_TRUE(b.h.trace.Contains("Exit Usb_UpdateThread\n"));
        EXPECT_EQ(b.h.Outcome(), c.outcome);
        EXPECT_FALSE(b.dev->GetStatus().infoReceived);
    }
}

// A device that stops answering or leaves during an update: the update ends with the failure
// box within the bound (10 s of silence, or 3 failed reads in a row), on the virtual clock.
TEST(PacketUpdate, SilentOrVanishedDeviceEndsWithinTheBound) {
    struct Case {
        const char* name;
        sim::SimFaults faults;
        uint64_t elapsedMs;  // virtual time from the click to the end
        size_t retries;      // retry messages the device took
        bool buttonAfter;    // the device is still there at the end
    } cases[] = {
        // The device's counts include the version query at the dialog's start (report 1).
        // Before a file is confirmed a read waits 200 ms: 50 silent reads.
        {"silent from the start", {true, -1, -1, 0}, 10000, 50, true},
        // Silent once the start block is out: 10 ms reads, 1000 of them.
        {"silent after the verification", {false, 2, -1, 0}, 10000, 1000, true},
        {"silent after the third piece", {false, 5, -1, 0}, 10000, 1000, true},
        // Leaves once it has taken a report: reads fail at once, retries are not written.
        {"unplugged after the first piece", {false, -1, 4, 0}, 0, 0, false},
        {"unplugged after the update request", {false, -1, 2, 0}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b;
        b.h.hid.SetFaults(kPadPath, c.faults);
        b.h.Update(b.Firmware(fwgen::PatternImage(100, 4)));
        EXPECT_EQ(b.h.ElapsedMs(), c.elapsedMs);
        const auto written = b.Written();
        EXPECT_EQ(CountReports(written, RetryReport()), c.retries);
        EXPECT_EQ(CountReports(written, FinishReport()), 0u);
        const auto boxes = b.h.Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().text, "Firmware update failure\n");
        EXPECT_EQ(b.h.window.Enabled(IDC_USB_UPDATE), c.buttonAfter);
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
        EXPECT_TRUE(b.h.trace.Contains("Exit Usb_UpdateThread\n"));
        EXPECT_FALSE(b.h.dlg->IsUpdateRunning());
    }
}

// The packet pads' ids are generic (0483:5750 above all): an update of a device that never
// answered as a gamepad, its version query included, is refused before any report goes out.
TEST(PacketUpdate, ADeviceThatNeverAnsweredAsAGamepadGetsNoUpdateRequest) {
    Harness h;
    h.AddDevice(kPadPath, 0x0483, 0x5750);  // answers nothing
    h.StartEngine();
    ASSERT_EQ(h.EngineFindsPad(), 1);
    EXPECT_FALSE(h.Engine().AnsweredAsGamepad());
    ASSERT_TRUE(h.EngineUpdate(std::nullopt));
    EXPECT_EQ(h.Outcome(), OutcomeKind::Refused);
    EXPECT_EQ(h.Engine().LastOutcome()->refusal, RefusalReason::NotAGamepad);
    EXPECT_TRUE(h.Written().empty());
    EXPECT_TRUE(h.trace.Contains("pad has not answered as a gamepad: no update request is sent to it\n"));
}

// Answers that come later than the 10 ms read time-out: each time-out sends a retry, the device
// repeats its request, and the image still arrives whole and in order.
TEST(PacketUpdate, LateAnswersStillDeliverTheImage) {
    UpdateBench b;
    b.h.hid.SetFaults(kPadPath, {false, -1, -1, 15000});
    const Bytes image = fwgen::PatternImage(200, 6);
    b.h.Update(b.Firmware(image));
    EXPECT_EQ(b.dev->GetStatus().image, image);
    EXPECT_EQ(b.dev->GetStatus().bytesBeyondImage, 0u);
    EXPECT_EQ(b.dev->GetStatus().phase, SimPacketDevice::Phase::Finished);
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
    EXPECT_GT(CountReports(b.Written(), RetryReport()), 0u);
}

// Frames whose byte 0 is not 0x00, of an unknown type, or with an unknown code change nothing:
// the reports written are exactly those of an update without them.
TEST(PacketUpdate, StrayFramesAreIgnored) {
    UpdateBench clean;
    const Bytes image = fwgen::PatternImage(100, 4);
    clean.h.Update(clean.Firmware(image));
    const auto expected = clean.Written();
    for (const sim::StrayFrame kind :
         {sim::StrayFrame::WrongHeaderByte, sim::StrayFrame::UnknownType, sim::StrayFrame::UnknownCode}) {
        SCOPED_TRACE(static_cast<int>(kind));
        UpdateBench b;
        b.dev->SetFaults({0, 0x15, kind});
        b.h.Update(b.Firmware(image));
        ExpectReports(b.Written(), expected);
        EXPECT_EQ(b.dev->GetStatus().image, image);
        EXPECT_EQ(b.h.Progress(), (std::vector<int>{0, 64, 96, 100, 0}));
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
        EXPECT_EQ(b.h.Boxes().size(), 2u);
    }
}

// A data request before any transfer of this update has completed does not complete it: no
// finish command, no completion box.
TEST(PacketUpdate, DataRequestBeforeTheTransferIsIgnored) {
    UpdateBench b;
    b.h.hid.Inject(kPadPath, CodeReport(REQ_FIRMWARE_DATA));  // waiting when the update starts
    const Bytes image = fwgen::PatternImage(50, 3);
    b.h.Update(b.Firmware(image));
    EXPECT_TRUE(b.h.trace.Contains("REQ_FIRMWARE_DATA ignored: no transfer has completed\n"));
    ExpectReports(b.Written(),
                  {UpdateRequestReport(), StartBlockReport(100, 0x08004000, 50),
                   DataReport(Slice(image, 0, 32)), DataReport(Slice(image, 32, 50)), FinishReport()});
    EXPECT_EQ(b.h.Boxes().size(), 2u);
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
}

// After an update has ended a request is not served: neither with the finish command of the
// completed transfer nor with data of a failed one.
TEST(PacketUpdate, DataRequestAfterTheUpdateIsIgnored) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed);
        UpdateBench b;
        if (failed) b.dev->SetFaults({3, 0x15, sim::StrayFrame::None});
        b.h.Update(b.Firmware(fwgen::PatternImage(100, 4)));
        b.h.PumpNotices();  // the pad's version read again after a completed update
        const size_t boxes = b.h.window.Boxes().size();
        b.h.Mark();
        b.h.trace.Clear();
        b.h.hid.Inject(kPadPath, CodeReport(REQ_FIRMWARE_DATA));
        b.h.hid.Notify(DBT_DEVICEARRIVAL);  // the version query reads the stale request first
        b.h.PumpNotices();
        EXPECT_TRUE(b.h.trace.Contains("REQ_FIRMWARE_DATA ignored: no update running\n"));
        ExpectReports(b.Written(), {VersionRequestReport()});
        EXPECT_EQ(b.h.window.Boxes().size(), boxes);
    }
}

// The image file changes between the confirmation and the transfer: it is gone, it now ends
// inside the image, or it was rewritten in place with the same header and length but other image
// bytes. The image confirmed was read at the confirmation: the pad gets all of it and only it.
TEST(PacketUpdate, ImageFileChangesAfterTheConfirmationDoNotReachThePad) {
    enum class Change { Remove, Cut, Rewrite };
    struct Case {
        const char* name;
        Change change;
    } cases[] = {{"file removed", Change::Remove},
                 {"file cut inside the image", Change::Cut},
                 {"file rewritten in place, same header and length", Change::Rewrite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        UpdateBench b(kBootTypeWord, 300, [&](const sim::Report& report, std::vector<sim::Report>&, int) {
            if (report[3] == 0x16 && report[6] == SET_FIRMWARE_INFO) {  // the start block
                switch (c.change) {
                    case Change::Remove:
                        std::filesystem::remove(path);
                        break;
                    case Change::Cut:
                        std::filesystem::resize_file(path, 28 + 40);
                        break;
                    case Change::Rewrite:
                        fwgen::WriteBytes(path, fwgen::BuildFirmwareFile({fwgen::MakeSection(
                                                    100, 0, 0x08004000, 0, fwgen::PatternImage(100, 9))}));
                        break;
                }
            }
        });
        const Bytes image = fwgen::PatternImage(100, 4);
        path = b.Firmware(image);
        b.h.Update(path);
        ExpectReports(b.Written(),
                      {UpdateRequestReport(), StartBlockReport(100, 0x08004000, 100),
                       DataReport(Slice(image, 0, 32)), DataReport(Slice(image, 32, 64)),
                       DataReport(Slice(image, 64, 96)), DataReport(Slice(image, 96, 100)), FinishReport()});
        EXPECT_EQ(b.dev->GetStatus().image, image);
        ASSERT_EQ(b.h.Boxes().size(), 2u);
        EXPECT_EQ(b.h.Boxes()[1].text, "\n Firmware upgraded! \n");
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
        EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath));
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
    }
}

// A version report during an update puts the version in the title and leaves the transfer alone;
// a report of a device without valid firmware shows the instructions box.
TEST(PacketUpdate, VersionReportDuringUpdateChangesTheTitleOnly) {
    struct Case {
        uint32_t word;
        const char* title;  // nullptr: the title is not changed
        size_t boxes;
    } cases[] = {{0x0002013A, "Brivon Update v2.30(GamePad V3.14 beta2)", 2}, {0xFFFFFFFF, nullptr, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        bool sent = false;
        UpdateBench b(
            kBootTypeWord, 300, [&](const sim::Report& report, std::vector<sim::Report>& answers, int) {
                if (!sent && report[3] == 0x16 && report[6] == SET_FIRMWARE_DATA) {
                    sent = true;
                    answers.insert(answers.begin(), VersionReport(c.word));  // before the next request
                }
            });
        const size_t titles = b.h.window.Titles().size();
        const Bytes image = fwgen::PatternImage(100, 4);
        b.h.Update(b.Firmware(image));
        EXPECT_EQ(b.dev->GetStatus().image, image);
        EXPECT_EQ(CountReports(b.Written(), FinishReport()), 1u);
        EXPECT_EQ(b.h.Progress(), (std::vector<int>{0, 64, 96, 100, 0}));
        EXPECT_EQ(b.h.DevVersion(), c.word);
        EXPECT_EQ(b.h.trace.Count(FormatString("cur_devVersion 0x%x\n", c.word)), 1u);
        EXPECT_EQ(b.h.Boxes().size(), c.boxes);
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
        const auto allTitles = b.h.window.Titles();
        if (c.title != nullptr) {
            EXPECT_EQ(allTitles.size(), titles + 1);
            EXPECT_EQ(allTitles.back(), c.title);
        } else {
            EXPECT_EQ(allTitles.size(), titles);
            EXPECT_EQ(b.h.Boxes()[1].text.rfind("1. Press and hold L+R+START", 0), 0u);
        }
    }
}

// The opening request cannot be written: the worker ends at once, without refreshing the device
// state (the button stays as it was).
TEST(PacketUpdate, UnwritableOpeningRequestEndsTheWorkerAtOnce) {
    UpdateBench b;
    EngineParts::DropWriteHandle(b.h.Channel());
    b.h.Mark();
    b.h.trace.Clear();
    b.h.window.EnableControl(IDC_USB_UPDATE, false);
    ASSERT_TRUE(b.h.Engine().StartUpdate());  // the update's worker, on a channel that cannot write
    b.h.Engine().WaitForWorker();
    EXPECT_EQ(b.h.trace.Lines(), std::vector<std::string>{"send() failed with error code 6\n"});
    EXPECT_TRUE(b.Written().empty());
    EXPECT_FALSE(b.h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
    EXPECT_EQ(b.h.Engine().LastOutcome()->stage, FailureStage::Start);
}

// The device repeats its verification record. The first starts the transfer; at the second the
// user cancels the file dialog. That update ends with no transfer left behind: its file closed,
// and the data request the device still had queued for it does not make the next update stream
// an image before that update's own start block.
TEST(PacketUpdate, DeclinedRepeatedVerificationLeavesNoTransferBehind) {
    struct Case {
        const char* name;
        int repeatAtReport;  // the device's report after which the record comes again
    } cases[] = {{"repeated at once", 0}, {"repeated mid-image", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Report record{};
        bool repeat = true;
        int dataPackets = 0;
        UpdateBench b(kBootTypeWord, 300,
                      [&](const sim::Report& report, std::vector<sim::Report>& answers, int) {
                          if (report[3] == 0x1A && !answers.empty()) {
                              record = answers.front();
                              if (repeat && c.repeatAtReport == 0) answers.push_back(record);
                          }
                          if (report[3] == 0x16 && report[6] == SET_FIRMWARE_DATA &&
                              ++dataPackets == c.repeatAtReport && repeat) {
                              answers.push_back(record);
                          }
                      });
        const Bytes first = fwgen::PatternImage(100, 1);
        const std::string firstFile = b.Firmware(first, 310);
        b.h.window.ChooseFile(firstFile);  // the first record
        b.h.Update("");                    // the second: cancelled
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Declined);
        EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath)) << "no file held open after the update";
        EXPECT_EQ(b.h.PacketState(), 3u) << "no transfer in progress";

        repeat = false;
        const Bytes second = fwgen::PatternImage(40, 2);
        b.h.Update(b.Firmware(second, 320));
        const auto written = b.Written();
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written[0], UpdateRequestReport());
        const auto start = std::find(written.begin(), written.end(), StartBlockReport(320, 0x08004000, 40));
        ASSERT_NE(start, written.end());
        for (auto it = written.begin(); it != start; ++it) {
            EXPECT_FALSE((*it)[2] == 0x16 && (*it)[5] == SET_FIRMWARE_DATA)
                << "a data packet before the start block: " << Hex(it->data(), it->size());
        }
        EXPECT_EQ(b.dev->GetStatus().image, second);
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
    }
}

// A second update after a completed one runs the whole exchange again.
TEST(PacketUpdate, SecondUpdateAfterACompletedOne) {
    UpdateBench b;
    const Bytes first = fwgen::PatternImage(70, 1);
    const Bytes second = fwgen::PatternImage(40, 2);
    b.h.Update(b.Firmware(first, 310));
    ASSERT_EQ(b.dev->GetStatus().image, first);
    b.h.Update(b.Firmware(second, 320));
    ExpectReports(b.Written(),
                  {UpdateRequestReport(), StartBlockReport(320, 0x08004000, 40),
                   DataReport(Slice(second, 0, 32)), DataReport(Slice(second, 32, 40)), FinishReport()});
    EXPECT_EQ(b.dev->GetStatus().image, second);
    EXPECT_EQ(b.h.Boxes()[0].text, "New firmware 3.20 and current is 3.00\n");
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
}

}  // namespace
}  // namespace brivon::test
