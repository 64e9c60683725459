/*
 * Plays the device side of a packet-based firmware update. Report payloads are collected into one
 * byte stream, complete frames are cut from it and handled by type and code, and each answer goes
 * out as one report. The device leads the transfer: the start block draws the first data request
 * and each non-empty piece the next, until one request beyond the image's end opens the way for
 * the finish command. Phase, counters and image sit in m_status, guarded by the mutex together
 * with the faults and pending bytes.
 */
#include "sim/SimPacketDevice.h"

#include <algorithm>

#include "common/Bytes.h"
#include "packet/PacketProtocol.h"

namespace brivon::sim {
namespace {

constexpr uint8_t kStrayType = 0x17;
constexpr uint8_t kUnknownCode = 0x30;

constexpr size_t kMaxFrameBytesPerReport = kPacketReportBytes - 1;
constexpr size_t kStartBlockMinimum = 12;  // version, start address, image size

// Where a MSG_FIRMWARE frame's fields lie, counted from the frame's first byte.
constexpr size_t kCodeAt = packet_frame::kBody + packet_body::kCode;
constexpr size_t kPayloadLengthAt = packet_frame::kBody + packet_body::kPayloadLength;
constexpr size_t kPayloadAt = packet_frame::kBody + packet_body::kPayload;

// The length field has 16 bits and counts the body alone, so a body may have at most 65535 bytes.
std::vector<uint8_t> MakeFrame(uint8_t type, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> frame(packet_frame::kBody + body.size());
    frame[packet_frame::kHeaderByte] = 0x00;
    frame[packet_frame::kType] = type;
    PutLe16(frame, packet_frame::kBodyLength, static_cast<uint16_t>(body.size()));
    std::copy(body.begin(), body.end(), frame.begin() + packet_frame::kBody);
    return frame;
}

std::vector<uint8_t> CodeFrame(uint8_t code) {
    return MakeFrame(MSG_FIRMWARE, {code});
}

}  // namespace

SimPacketDevice::SimPacketDevice(uint32_t firmwareTypeWord, uint32_t versionWord)
    : m_typeWord(firmwareTypeWord) {
    m_status.version = versionWord;
}

void SimPacketDevice::SetFaults(const SimPacketFaults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
}

SimPacketDevice::Status SimPacketDevice::GetStatus() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::vector<std::vector<uint8_t>> SimPacketDevice::ReceivedFrames() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

void SimPacketDevice::OnOutputReport(const Report& report, std::vector<Report>& answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // report[0] is the report id; report[1] the length byte N; N frame bytes follow.
    const size_t n = report[1];
    if (n == 0 || n > kMaxFrameBytesPerReport) {
        ++m_status.malformed;
        return;
    }
    // A frame longer than one report continues in the next reports, each with its own
    // length byte and no frame header.
    m_pending.insert(m_pending.end(), report.begin() + 2,
                     report.begin() + 2 + static_cast<std::ptrdiff_t>(n));

    std::vector<Frame> out;
    while (m_pending.size() >= packet_frame::kBody) {
        if (m_pending[packet_frame::kHeaderByte] != 0x00) {
            ++m_status.malformed;
            // Without a valid first byte nothing tells where the next frame starts, so all
            // collected bytes go. Answers to frames already cut from the stream are still sent
            // below.
            m_pending.clear();
            break;
        }
        // A frame with a body of 100 bytes waits in m_pending until kBody + 100 bytes are there;
        // whatever follows them starts the next frame.
        const size_t total =
            packet_frame::kBody + static_cast<size_t>(GetLe16(m_pending, packet_frame::kBodyLength));
        // Refused as soon as the header is read, so m_pending never waits for more than
        // kMaxPacketFrame bytes.
        if (total > kMaxPacketFrame) {
            ++m_status.malformed;
            m_pending.clear();
            break;
        }
        if (m_pending.size() < total) {
            break;  // the rest comes in the next report
        }
        const Frame frame(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(total));
        m_frames.push_back(frame);
        HandleFrame(frame, out);
    }

    for (const Frame& frame : out) {
        Report answer{};
        // An answer is not split: report id and length byte leave 63 of the 65 bytes for its
        // frame, and a longer one would be copied past the end.
        answer[1] = static_cast<uint8_t>(frame.size());
        std::copy(frame.begin(), frame.end(), answer.begin() + 2);
        answers.push_back(answer);
    }
}

// The stray goes ahead of the real answer, which still follows, so a caller that skips the stray
// finds it. UnknownCode builds its own frame, because the answer may be of a type that has no
// code.
void SimPacketDevice::Send(const Frame& frame, std::vector<Frame>& out) const {
    switch (m_faults.stray) {
        case StrayFrame::None:
            break;
        case StrayFrame::WrongHeaderByte: {
            Frame stray = frame;
            stray[packet_frame::kHeaderByte] = 0x01;
            out.push_back(stray);
            break;
        }
        case StrayFrame::UnknownType: {
            Frame stray = frame;
            stray[packet_frame::kType] = kStrayType;
            out.push_back(stray);
            break;
        }
        case StrayFrame::UnknownCode:
            out.push_back(CodeFrame(kUnknownCode));
            break;
    }
    out.push_back(frame);
}

// Clears one transfer's state but not the phase, which the callers set, nor the running version
// and the counts of retries, finishes, malformed and unexpected frames.
void SimPacketDevice::ResetTransfer() {
    m_status.infoReceived = false;
    m_status.announcedVersion = 0;
    m_status.startAddress = 0;
    m_status.imageSize = 0;
    m_status.image.clear();
    m_status.bytesBeyondImage = 0;
    m_status.dataRequests = 0;
    m_status.emptyPieces = 0;
    m_askedOneMore = false;
    m_emptyInRow = 0;
}

void SimPacketDevice::HandleFrame(const Frame& frame, std::vector<Frame>& out) {
    const uint8_t type = frame[packet_frame::kType];
    const size_t bodyLength = frame.size() - packet_frame::kBody;
    switch (type) {
        case MSG_UPDATE_REQUEST: {
            // A new update starts from scratch, whatever the device was doing.
            ResetTransfer();
            m_status.phase = Phase::Verified;
            std::vector<uint8_t> record(packet_body::kVerificationRecordSize);
            for (size_t i = 0; i < packet_body::kTypeWord; ++i) {
                record[i] = static_cast<uint8_t>(0xA0 + i);  // unused by the tool; not zero, so offsets show
            }
            PutLe32(record, packet_body::kTypeWord, m_typeWord);
            Send(MakeFrame(MSG_VERIFICATION_ID, record), out);
            return;
        }
        case MSG_RETRY:
            ++m_status.retries;
            // A retry means the tool missed something: the device repeats its last data request
            // while it still wants one. Answers (version, verification) are not repeated.
            if (m_status.phase == Phase::Transferring || m_status.phase == Phase::Complete) {
                // Sent directly and not through RequestData, so a repeat changes neither
                // dataRequests nor the phase.
                Send(CodeFrame(REQ_FIRMWARE_DATA), out);
            }
            return;
        case MSG_FIRMWARE:
            if (bodyLength < 1) {
                ++m_status.malformed;
                return;
            }
            HandleFirmware(frame, out);
            return;
        default:
            ++m_status.unexpected;
            return;
    }
}

void SimPacketDevice::HandleFirmware(const Frame& frame, std::vector<Frame>& out) {
    const uint8_t code = frame[kCodeAt];
    switch (code) {
        case GET_FIRMWARE_VERSION: {
            std::vector<uint8_t> body(packet_body::kVersionReplySize);
            body[packet_body::kCode] = GET_FIRMWARE_VERSION;
            PutLe16(body, packet_body::kPayloadLength, 4);
            PutLe32(body, packet_body::kVersionWord, m_status.version);
            Send(MakeFrame(MSG_FIRMWARE, body), out);
            return;
        }
        case SET_FIRMWARE_INFO: {
            // Body: code, payload length, payload (the 28-byte start block).
            const size_t bodyLength = frame.size() - packet_frame::kBody;
            // The order matters: the length field may be read only once the body is known to reach
            // the payload. Both the stated length and the bytes present must cover the three
            // fields read below.
            if (bodyLength < packet_body::kPayload || GetLe16(frame, kPayloadLengthAt) < kStartBlockMinimum ||
                bodyLength < packet_body::kPayload + kStartBlockMinimum) {
                ++m_status.malformed;
                return;
            }
            // The start block is taken in any phase, and a second one drops the image received so
            // far.
            ResetTransfer();
            m_status.infoReceived = true;
            m_status.announcedVersion = GetLe32(frame, kPayloadAt + packet_start_block::kVersion);
            m_status.startAddress = GetLe32(frame, kPayloadAt + packet_start_block::kStartAddress);
            m_status.imageSize = GetLe32(frame, kPayloadAt + packet_start_block::kImageSize);
            m_status.phase = Phase::Transferring;
            RequestData(out);
            return;
        }
        case SET_FIRMWARE_DATA:
            if (m_status.phase != Phase::Transferring && m_status.phase != Phase::Complete) {
                ++m_status.unexpected;
                return;
            }
            TakeData(frame, out);
            return;
        case SET_FIRMWARE_FINISH:
            if (m_status.phase != Phase::Complete) {
                ++m_status.unexpected;  // an unfinished image is never run
                return;
            }
            // The finish command gets no answer; the new version shows only when it is asked for.
            ++m_status.finishes;
            m_status.phase = Phase::Finished;
            m_status.version = m_status.announcedVersion;  // now runs the new firmware
            return;
        default:
            ++m_status.unexpected;
            return;
    }
}

void SimPacketDevice::TakeData(const Frame& frame, std::vector<Frame>& out) {
    size_t n = 0;
    if (frame.size() - packet_frame::kBody >= packet_body::kPayload) {
        n = GetLe16(frame, kPayloadLengthAt);
        if (kPayloadAt + n > frame.size()) {
            ++m_status.malformed;
            return;
        }
    }
    // Also taken when the body is too short to hold a length field. A non-empty piece sets the run
    // back to zero; kMaxEmptyPieces in a row end the transfer.
    if (n == 0) {
        ++m_status.emptyPieces;
        if (++m_emptyInRow >= kMaxEmptyPieces) {
            m_status.phase = Phase::Failed;
            Send(CodeFrame(REPORT_UPDATE_FAILURE_2), out);
            return;
        }
        Send(CodeFrame(REQ_FIRMWARE_DATA), out);  // asks for the same piece again
        return;
    }
    m_emptyInRow = 0;
    const size_t held = m_status.image.size();
    const size_t room = m_status.imageSize > held ? m_status.imageSize - held : 0;
    // With an image size of 100, 96 bytes held and a piece of 16, 4 bytes are kept and 12 counted
    // as beyond the image. In phase Complete room is 0, so the whole piece is counted.
    const size_t keep = std::min(n, room);
    m_status.image.insert(m_status.image.end(), frame.begin() + kPayloadAt,
                          frame.begin() + static_cast<std::ptrdiff_t>(kPayloadAt + keep));
    m_status.bytesBeyondImage += static_cast<uint32_t>(n - keep);
    if (m_status.phase == Phase::Transferring) {
        RequestData(out);
    }
}

// An image of 100 bytes sent in pieces of 50 takes three requests: one for the start block, one
// after the first piece, one after the second. An image size of 0 reaches phase Complete on the
// first.
void SimPacketDevice::RequestData(std::vector<Frame>& out) {
    if (m_status.image.size() >= m_status.imageSize) {
        if (m_askedOneMore) {
            return;
        }
        m_askedOneMore = true;  // the request after the last piece: the tool answers with the finish command
    }
    ++m_status.dataRequests;
    // dataRequests starts anew with each transfer, so 1 fails the first request. Failing the last
    // one returns before phase Complete is set, so a finish command is then refused.
    if (m_faults.failOnDataRequest != 0 && m_status.dataRequests == m_faults.failOnDataRequest) {
        m_status.phase = Phase::Failed;
        Send(CodeFrame(m_faults.failureCode), out);
        return;
    }
    if (m_askedOneMore) {
        m_status.phase = Phase::Complete;
    }
    Send(CodeFrame(REQ_FIRMWARE_DATA), out);
}

}  // namespace brivon::sim
