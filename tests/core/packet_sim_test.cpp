// The simulated packet bootloader on its own: driven with hand-made reports
// through the simulated HID system, so that the updater's tests stand on a peer
// whose behaviour is checked independently of the updater's own framing code.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/Bytes.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"
#include "sim/VirtualClock.h"
#include "support/FakeWindow.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

using sim::SimPacketDevice;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBootType = SimPacketDevice::TypeWord(0x0105, 2, 1);

// A frame: 00, type, body length (LE16), body.
Bytes Frame(uint8_t type, const Bytes& body) {
    // Zero-filled, which already sets frame byte 0 to the 0x00 the device expects.
    Bytes f(4 + body.size(), 0);
    f[1] = type;
    PutLe16(f, 2, static_cast<uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), f.begin() + 4);
    return f;
}
// A firmware message with payload: code, payload length (LE16), payload.
Bytes FirmwareFrame(uint8_t code, const Bytes& payload) {
    // The payload length field is written even for an empty payload. Messages that consist of a
    // code alone, such as kFinish, have a body of one byte and are therefore spelled out below.
    Bytes body(3 + payload.size(), 0);
    body[0] = code;
    PutLe16(body, 1, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), body.begin() + 3);
    return Frame(0x16, body);
}
Bytes StartBlock(uint32_t version, uint32_t start, uint32_t size) {
    // Version, start address and size take bytes 0 to 11; the other sixteen stay zero.
    Bytes block(28, 0);
    PutLe32(block, 0, version);
    PutLe32(block, 4, start);
    PutLe32(block, 8, size);
    return block;
}

// This one comes from the device, as its request for the next piece of data; the four below are
// sent to it.
const Bytes kReq = {0x00, 0x16, 0x01, 0x00, 0x14};
const Bytes kFinish = {0x00, 0x16, 0x01, 0x00, 0x02};
const Bytes kRetry = {0x00, 0x1D, 0x01, 0x00, 0x00};
const Bytes kUpdateRequest = {0x00, 0x1A, 0x01, 0x00, 0x00};
const Bytes kVersionRequest = {0x00, 0x16, 0x01, 0x00, 0x04};

// A packet device on the simulated HID system, spoken to report by report.
struct Bench {
    explicit Bench(uint32_t typeWord = kBootType, uint32_t version = 300)
        : dev(std::make_shared<SimPacketDevice>(typeWord, version)) {
        // The device has to be registered before its path can be opened, so the handles are set in
        // the body and not in the initializer list.
        hid.AddDevice("pkt", 0x0483, 0x5750, dev);
        w = hid.Open("pkt", HidAccess::Write, nullptr);
        r = hid.Open("pkt", HidAccess::Read, nullptr);
    }
    // Writes one report carrying the length byte and `frameBytes`.
    void SendReport(const Bytes& frameBytes) {
        // Two of the 65 bytes go to the report id and the length byte, so frameBytes may hold at
        // most 63; the copy does not check this.
        sim::Report rep{};
        rep[1] = static_cast<uint8_t>(frameBytes.size());
        std::copy(frameBytes.begin(), frameBytes.end(), rep.begin() + 2);
        ASSERT_NE(hid.WriteReport(w, rep.data()), 0);
    }
    // A whole frame, split into reports of at most 39 frame bytes as the updater sends data.
    void SendFrame(const Bytes& frame) {
        for (size_t at = 0; at < frame.size(); at += 39) {
            SendReport(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                             frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + 39))));
        }
    }
    // The frames of every report the device has sent and not yet been read.
    std::vector<Bytes> Answers() {
        // A time-out of 0 takes what is due now and leaves the virtual clock alone. Reading
        // empties the queue, so tests also call this just to discard an answer they do not
        // examine.
        std::vector<Bytes> frames;
        sim::Report rep{};
        while (hid.ReadReport(r, rep.data(), 0) == kReadOk) {
            // The length byte rep[1] decides where the frame ends; the rest of the report is left
            // out.
            frames.emplace_back(rep.begin() + 2, rep.begin() + 2 + rep[1]);
        }
        return frames;
    }
    // Answers data requests with pieces of `image` (cut at its end) until the device stops asking
    // for data; returns how many requests came.
    int Serve(const Bytes& image) {
        // Each round reads one request and answers it with up to 32 bytes. An image of 100 bytes
        // goes out as 32, 32, 32 and 4, and the fifth request ends the loop.
        size_t sent = 0;
        int requests = 0;
        for (auto answers = Answers(); !answers.empty(); answers = Answers()) {
            EXPECT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers.back(), kReq) << Hex(answers.back().data(), answers.back().size());
            ++requests;
            // The device asks once more after the last piece. That request is counted but not
            // answered, since no data is left.
            if (sent >= image.size()) {
                break;  // the request after the last piece
            }
            const size_t n = std::min<size_t>(32, image.size() - sent);
            SendFrame(FirmwareFrame(0x00, Bytes(image.begin() + static_cast<std::ptrdiff_t>(sent),
                                                image.begin() + static_cast<std::ptrdiff_t>(sent + n))));
            sent += n;
        }
        return requests;
    }

    // Has to stay above hid, which is built from it: members are initialised in the order of their
    // declaration.
    sim::VirtualClock clock;
    sim::SimHidSystem hid{clock};
    // Shared with the HID system, so a test can set faults and read the status while the device is
    // in use.
    std::shared_ptr<SimPacketDevice> dev;
    HidHandle w = kNoHandle;
    HidHandle r = kNoHandle;
};

TEST(SimPacketDevice, AnswersVersionRequestWithItsVersionWordAtBodyOffsetThree) {
    Bench b(kBootType, 0x0002012C);
    b.SendReport(kVersionRequest);
    const auto answers = b.Answers();
    ASSERT_EQ(answers.size(), 1u);
    // The body has 7 bytes: code 04, payload length 04 00, then the version word 0x0002012C with
    // its low byte first.
    const Bytes expected = {0x00, 0x16, 0x07, 0x00, 0x04, 0x04, 0x00, 0x2C, 0x01, 0x02, 0x00};
    EXPECT_EQ(answers[0], expected) << Hex(answers[0].data(), answers[0].size());
}

TEST(SimPacketDevice, AnswersUpdateRequestWithTypeWordAtRecordOffset36) {
    // Zero and all ones are included to show that the word is passed on unchanged, whatever its
    // value.
    for (const uint32_t typeWord : {kBootType, SimPacketDevice::TypeWord(0x0001, 0, 200), 0xFFFFFFFFu, 0u}) {
        Bench b(typeWord);
        b.SendReport(kUpdateRequest);
        sim::Report rep{};
        // Read as a raw report and not through Answers, because the offsets below count from the
        // start of the received payload.
        ASSERT_EQ(b.hid.ReadReport(b.r, rep.data(), 0), kReadOk);
        // Received payload: length byte, then the frame; the type word is payload bytes 41-44.
        EXPECT_EQ(rep[1], 44);
        EXPECT_EQ(rep[2], 0x00);
        EXPECT_EQ(rep[3], 0x19);
        EXPECT_EQ(GetLe16(rep, 4), 40);
        // Payload byte 41 is report byte 42, behind the report id. The body starts at report byte
        // 6, so this is body offset 36.
        EXPECT_EQ(GetLe32(rep, 1 + 41), typeWord) << std::hex << typeWord;
        EXPECT_EQ(b.dev->GetStatus().phase, SimPacketDevice::Phase::Verified);
    }
}

TEST(SimPacketDevice, PacesTransferAndKeepsExactlyTheAnnouncedImage) {
    struct Case {
        size_t size;
        // The size divided by 32 and rounded up, plus one: 33 bytes need two pieces and thus three
        // requests, 32 bytes one piece and two requests.
        int requests;  // one per piece and one more
    } cases[] = {{100, 5}, {64, 3}, {33, 3}, {32, 2}, {1, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bench b;
        const Bytes image = fwgen::PatternImage(c.size, 7);
        b.SendReport(kUpdateRequest);
        // Discards the verification record. Left in the queue, it would be the first answer Serve
        // reads and fail its comparison with kReq.
        b.Answers();
        b.SendFrame(FirmwareFrame(0x01, StartBlock(0x00020089, 0x08004000, static_cast<uint32_t>(c.size))));
        EXPECT_EQ(b.Serve(image), c.requests);
        auto st = b.dev->GetStatus();
        EXPECT_EQ(st.phase, SimPacketDevice::Phase::Complete);
        EXPECT_EQ(st.image, image);
        EXPECT_EQ(st.startAddress, 0x08004000u);
        EXPECT_EQ(st.dataRequests, static_cast<uint32_t>(c.requests));

        b.SendReport(kFinish);
        EXPECT_TRUE(b.Answers().empty());
        st = b.dev->GetStatus();
        EXPECT_EQ(st.phase, SimPacketDevice::Phase::Finished);
        EXPECT_EQ(st.finishes, 1u);
        // It runs the new firmware: the version report now carries the announced word.
        b.SendReport(kVersionRequest);
        const auto answers = b.Answers();
        ASSERT_EQ(answers.size(), 1u);
        // Offset 7 is the 4 header bytes plus body offset 3. The word is the one from the start
        // block, no longer the 300 the device was built with.
        EXPECT_EQ(GetLe32(answers[0], 7), 0x00020089u);
    }
}

TEST(SimPacketDevice, ReassemblesDataFrameSplitOverTwoReports) {
    Bench b;
    const Bytes image = fwgen::PatternImage(33, 3);
    b.SendReport(kUpdateRequest);
    b.Answers();
    b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 33)));
    ASSERT_EQ(b.Answers().size(), 1u);
    const Bytes frame = FirmwareFrame(0x00, image);  // 40 frame bytes
    ASSERT_EQ(frame.size(), 40u);
    // The first report holds all but the last byte of the frame, so a device that took each report
    // for a whole message would answer too early.
    b.SendReport(Bytes(frame.begin(), frame.begin() + 39));
    EXPECT_TRUE(b.Answers().empty()) << "asked again before the frame was whole";
    b.SendReport(Bytes(frame.begin() + 39, frame.end()));
    const auto answers = b.Answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], kReq);
    EXPECT_EQ(b.dev->GetStatus().image, image);
    // Update request, start block and data: the two data reports count as one frame, found at
    // index 2.
    ASSERT_EQ(b.dev->ReceivedFrames().size(), 3u);
    EXPECT_EQ(b.dev->ReceivedFrames()[2], frame);
}

TEST(SimPacketDevice, DropsBytesPastTheAnnouncedSize) {
    Bench b;
    const Bytes file = fwgen::PatternImage(64, 5);
    b.SendReport(kUpdateRequest);
    b.Answers();
    // Announces 40 bytes while two pieces of 32 are sent. The second fills the missing 8, and its
    // other 24 are counted but not stored.
    b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 40)));
    b.Answers();
    b.SendFrame(FirmwareFrame(0x00, Bytes(file.begin(), file.begin() + 32)));
    b.Answers();
    b.SendFrame(FirmwareFrame(0x00, Bytes(file.begin() + 32, file.end())));
    const auto st = b.dev->GetStatus();
    EXPECT_EQ(st.image, Bytes(file.begin(), file.begin() + 40));
    EXPECT_EQ(st.bytesBeyondImage, 24u);
    EXPECT_EQ(st.phase, SimPacketDevice::Phase::Complete);
}

TEST(SimPacketDevice, ReportsFailureCodeOnTheChosenDataRequest) {
    struct Case {
        uint32_t request;
        uint8_t code;
    } cases[] = {{1, 0x15}, {3, 0x18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Bench b;
        // Data requests are numbered from 1. The chosen one is replaced by the failure code
        // instead of being sent.
        b.dev->SetFaults({c.request, c.code, sim::StrayFrame::None});
        b.SendReport(kUpdateRequest);
        b.Answers();
        // 100 bytes need four pieces, so the device still wants data when the third request is
        // due.
        b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 100)));
        const Bytes failure = {0x00, 0x16, 0x01, 0x00, c.code};
        Bytes piece(32, 0x11);
        // Answers the requests before the chosen one. For request 1 the loop does not run, and the
        // failure is the direct reply to the start block.
        for (uint32_t i = 1; i < c.request; ++i) {
            ASSERT_EQ(b.Answers(), std::vector<Bytes>{kReq});
            b.SendFrame(FirmwareFrame(0x00, piece));
        }
        EXPECT_EQ(b.Answers(), std::vector<Bytes>{failure});
        EXPECT_EQ(b.dev->GetStatus().phase, SimPacketDevice::Phase::Failed);
        // A failed device asks for nothing more, retry or not.
        b.SendReport(kRetry);
        EXPECT_TRUE(b.Answers().empty());
    }
}

TEST(SimPacketDevice, RetryRepeatsTheLastDataRequestOnlyWhileItWantsOne) {
    Bench b;
    b.SendReport(kRetry);  // idle
    EXPECT_TRUE(b.Answers().empty());
    b.SendReport(kUpdateRequest);
    b.Answers();
    b.SendReport(kRetry);  // the verification record is an answer, not repeated
    EXPECT_TRUE(b.Answers().empty());
    b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 20)));
    EXPECT_EQ(b.Answers(), std::vector<Bytes>{kReq});
    b.SendReport(kRetry);
    EXPECT_EQ(b.Answers(), std::vector<Bytes>{kReq});
    // A repeated request is not a new one, so the count stays at 1.
    EXPECT_EQ(b.dev->GetStatus().dataRequests, 1u);
    b.SendFrame(FirmwareFrame(0x00, Bytes(20, 0x42)));
    // The 20 bytes are complete, yet this last request remains open and can be repeated until the
    // finish message arrives.
    EXPECT_EQ(b.Answers(), std::vector<Bytes>{kReq});  // one more
    b.SendReport(kRetry);
    EXPECT_EQ(b.Answers(), std::vector<Bytes>{kReq});
    b.SendReport(kFinish);
    b.SendReport(kRetry);
    EXPECT_TRUE(b.Answers().empty());
    // Five retries were sent and two had an effect; the ignored ones are counted as well.
    EXPECT_EQ(b.dev->GetStatus().retries, 5u);
}

TEST(SimPacketDevice, StrayFramePrecedesEveryAnswer) {
    struct Case {
        sim::StrayFrame kind;
        // Each differs from kReq in a single byte: the first, the type or the code. A receiver has
        // to check all three to tell it from a real request.
        Bytes stray;  // before the first data request
    } cases[] = {
        {sim::StrayFrame::WrongHeaderByte, {0x01, 0x16, 0x01, 0x00, 0x14}},
        {sim::StrayFrame::UnknownType, {0x00, 0x17, 0x01, 0x00, 0x14}},
        {sim::StrayFrame::UnknownCode, {0x00, 0x16, 0x01, 0x00, 0x30}},
    };
    for (const Case& c : cases) {
        Bench b;
        // Request 0 matches no data request, as they count from 1, so the failure code beside it
        // goes unused.
        b.dev->SetFaults({0, 0x15, c.kind});
        b.SendReport(kUpdateRequest);
        // The verification record is preceded by a stray frame too, so two frames have to be taken
        // out of the queue here.
        EXPECT_EQ(b.Answers().size(), 2u);
        b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 20)));
        const auto answers = b.Answers();
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(answers[0], c.stray) << Hex(answers[0].data(), answers[0].size());
        EXPECT_EQ(answers[1], kReq);
    }
}

TEST(SimPacketDevice, EmptyPiecesAreAskedAgainThenGivenUp) {
    Bench b;
    b.SendReport(kUpdateRequest);
    b.Answers();
    b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 20)));
    b.Answers();
    // A data message without payload, the same bytes the updater sends for a data length of 0 or
    // less.
    const Bytes emptyData = {0x00, 0x16, 0x01, 0x00, 0x00};
    // Starts at 1, so it sends one piece fewer than the limit. The send after the loop reaches the
    // limit and gets failure code 0x18 instead of another request.
    for (uint32_t i = 1; i < SimPacketDevice::kMaxEmptyPieces; ++i) {
        b.SendReport(emptyData);
        EXPECT_EQ(b.Answers(), std::vector<Bytes>{kReq});
    }
    b.SendReport(emptyData);
    EXPECT_EQ(b.Answers(), (std::vector<Bytes>{{0x00, 0x16, 0x01, 0x00, 0x18}}));
    EXPECT_EQ(b.dev->GetStatus().emptyPieces, SimPacketDevice::kMaxEmptyPieces);
}

TEST(SimPacketDevice, IgnoresFinishBeforeTheImageIsWholeAndDataBeforeTheStartBlock) {
    Bench b;
    b.SendReport(kUpdateRequest);
    b.Answers();
    b.SendFrame(FirmwareFrame(0x00, Bytes(8, 1)));  // no start block yet
    EXPECT_TRUE(b.Answers().empty());
    b.SendFrame(FirmwareFrame(0x01, StartBlock(100, 0, 40)));
    b.Answers();
    b.SendFrame(FirmwareFrame(0x00, Bytes(32, 1)));
    b.Answers();
    // 32 of the 40 announced bytes have arrived, so the finish message is ignored and the transfer
    // stays open.
    b.SendReport(kFinish);
    const auto st = b.dev->GetStatus();
    EXPECT_EQ(st.phase, SimPacketDevice::Phase::Transferring);
    EXPECT_EQ(st.finishes, 0u);
    // The early data and the early finish message.
    EXPECT_EQ(st.unexpected, 2u);
    // The announced version 100 is not taken over before a finish is accepted.
    EXPECT_EQ(st.version, 300u);
}

TEST(SimPacketDevice, CountsReportsItCannotParse) {
    Bench b;
    // The length byte matches the five bytes, so the first frame byte alone makes this report
    // unreadable.
    b.SendReport({0x05, 0x16, 0x01, 0x00, 0x04});  // frame byte 0 not 0x00
    sim::Report empty{};
    ASSERT_NE(b.hid.WriteReport(b.w, empty.data()), 0);  // length byte 0
    EXPECT_TRUE(b.Answers().empty());
    EXPECT_EQ(b.dev->GetStatus().malformed, 2u);
    // Bad reports are counted and dropped without an answer, and they leave nothing behind that
    // would spoil the next valid frame.
    b.SendReport(kVersionRequest);  // and goes on
    EXPECT_EQ(b.Answers().size(), 1u);
}

}  // namespace
}  // namespace brivon::test
