// Packet devices: the version read, the update worker's read loop, the dispatch of received
// frames and the transfer state machine.
#include <algorithm>
#include <span>

#include "common/Bytes.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "packet/PacketBootloader.h"

namespace brivon {
namespace {

// Reads a version query waits for: each waits the channel's read time-out (200 ms after the
// channel is opened), so a device that never reports its version holds the dialog about 1 s.
constexpr int kVersionReads = 5;
// During an update: how long the device may stay silent in total (time spent in reads that
// brought nothing, counted since its last report; time in the file dialog and message boxes is
// not counted), and how many reads in a row may fail outright (the device left). Generous
// enough for a bootloader that erases its flash before it asks for the first piece.
constexpr uint64_t kSilenceBoundMs = 10000;
constexpr int kReadErrorBound = 3;

constexpr uint32_t kFirmwareTypeBoot = 1;
constexpr uint32_t kFirmwareTypeBootAlt = 200;

// The channel port gives no reason for a failed write. Without a write handle the channel was
// never opened (ERROR_INVALID_HANDLE); otherwise the device did not take the report
// (ERROR_DEVICE_NOT_CONNECTED).
int LastWriteError(const CHid& hid) {
    return hid.HasWriteHandle() ? static_cast<int>(ReadResultCode(ReadResult::DeviceGone)) : 6;
}

FailureStage StageOf(PacketFailure failure) {
    switch (failure) {
        case PacketFailure::RequestNotSent:
            return FailureStage::Start;
        case PacketFailure::DeviceReported:
            return FailureStage::DeviceReported;
        case PacketFailure::NoAnswer:
            return FailureStage::NoAnswer;
        case PacketFailure::ImageFile:
            return FailureStage::ImageFile;
        case PacketFailure::None:
        case PacketFailure::NotInBootMode:
            break;
    }
    return FailureStage::None;
}

}  // namespace

uint16_t MinimumFirmwareVersion(uint16_t family, uint8_t variant) {
    constexpr uint16_t kFamilyWithMinimumVersion = 0x0105;
    if (family != kFamilyWithMinimumVersion) return 0;
    if (variant == 0 || variant == 1) return 137;
    if (variant == 2) return 502;
    return 0;
}

CPacketBootloader::CPacketBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer,
                                     IUpdateSession& session)
    : m_hid(hid), m_clock(clock), m_transfer(transfer), m_session(session) {}

DeviceFacts CPacketBootloader::Facts() const {
    DeviceFacts facts;
    facts.minimumVersion = MinimumFirmwareVersion(m_nFirmwareFamily, m_nFirmwareVariant);
    return facts;
}

// The packet device's update, on the worker: the device asks for the image once it has said it
// is in boot mode, and paces the transfer.
UpdateEnd CPacketBootloader::RunUpdate(std::stop_token stop, bool /*verify*/) {
    struct StopScope {
        std::stop_token& held;
        ~StopScope() { held = std::stop_token(); }
    } scope{m_stop};
    m_stop = stop;
    m_selection = FirmwareSelection{};
    m_bConfirmed = false;

    m_session.EnterPhase(UpdatePhase::Connecting);
    const PacketResult result = PacketUpdate();
    const bool interrupted =
        result == PacketResult::Failed && m_failure == PacketFailure::None && stop.stop_requested();
    if (interrupted) {
        ResetState();  // later data requests find no transfer
    }
    if (result == PacketResult::Failed && m_failure == PacketFailure::RequestNotSent) {
        // Nothing reached the device: the button stays as the click left it until a device
        // change finds the device again.
        return UpdateEnd{FailedAt(FailureStage::Start), std::nullopt};
    }
    const bool found = m_session.FindDeviceAgain();
    Trace("Exit Usb_UpdateThread\n");
    UpdateOutcome outcome;
    switch (result) {
        case PacketResult::Upgraded:
            outcome.kind = OutcomeKind::Upgraded;
            outcome.told = true;
            break;
        case PacketResult::NotSelected:
            outcome = m_selection.ended;
            break;
        case PacketResult::Failed:
            if (interrupted) {
                outcome = m_session.Interrupted();
            } else if (m_failure == PacketFailure::NotInBootMode) {
                outcome.kind = OutcomeKind::Refused;
                outcome.refusal = RefusalReason::NotInBootMode;
            } else {
                outcome = FailedAt(StageOf(m_failure));
            }
            outcome.told = true;
            break;
    }
    if (m_bConfirmed && result != PacketResult::NotSelected) {
        outcome.header = m_transfer.m_fwHeader;
        outcome.headerRead = true;
    }
    return UpdateEnd{outcome, found};
}

bool CPacketBootloader::SelectFirmware() {
    m_session.EnterPhase(UpdatePhase::ChoosingFile);
    m_selection = m_session.SelectFirmware();
    if (!m_selection.confirmed) {
        return false;
    }
    m_bConfirmed = true;
    // The image is announced: the device prepares (erases) before it asks for the first piece.
    m_session.EnterPhase(UpdatePhase::Erasing);
    return true;
}

void CPacketBootloader::OnVersionReport(uint32_t word) {
    if (word != kVersionNotRead) {
        m_session.OnVersionRead(word);
    } else {
        m_session.OnVersionUnknown();  // the tool's own "not read" marker is never shown
    }
}

void CPacketBootloader::ResetState() {
    m_state = PacketState::Finishing;
    m_bStopped = true;
}

// One read step: read a report and dispatch its frame, or ask the device to repeat itself.
// Returns the read's result.
ReadResult CPacketBootloader::ReadStep() {
    const ReadResult result = m_hid.ReadHid(m_recvBuf, sizeof m_recvBuf);
    if (result == kReadOk) {
        const uint8_t length = m_recvBuf[packet_report::kLength];
        Trace(" %d Bytes received from sender\n", length);
        OnPacketMessage(m_recvBuf + packet_report::kFrame, length);
    } else {
        Trace("recv() failed with error code 0x%x\n", ReadResultCode(result));
        SendShortMessage(MSG_RETRY, 0);
    }
    return result;
}

void CPacketBootloader::ReadPacketVersion() {
    m_nReportedVersion = kVersionNotRead;
    SendFirmwarePacket(GET_FIRMWARE_VERSION);
    for (int reads = 0; reads < kVersionReads && m_nReportedVersion.load() == kVersionNotRead; ++reads) {
        ReadStep();
    }
    if (m_nReportedVersion.load() == kVersionNotRead) {
        Trace("no version report after %d reads\n", kVersionReads);
    }
}

PacketResult CPacketBootloader::PacketUpdate() {
    // A new update starts with no transfer in progress: a data request still queued from an
    // earlier update that ended early must not stream the image before this update's start block.
    m_state = PacketState::Finishing;
    m_bTransferDone = false;
    m_bStopped = false;
    m_failure = PacketFailure::None;
    m_result = PacketResult::Failed;
    if (!SendShortMessage(MSG_UPDATE_REQUEST, 0)) {
        Trace("send() failed with error code %d\n", LastWriteError(m_hid));
        m_bStopped = true;
        m_failure = PacketFailure::RequestNotSent;
        return PacketResult::Failed;
    }
    Trace("send() is OK!\n");
    Trace("Bytes Sent: %d\n", static_cast<int>(kShortMessageFrameBytes));

    uint64_t silentUs = 0;
    int readErrors = 0;
    do {
        if (m_stop.stop_requested()) break;  // stopped: no further request is answered
        const uint64_t before = m_clock.NowUs();
        const ReadResult result = ReadStep();
        if (result == kReadOk) {
            silentUs = 0;
            readErrors = 0;
        } else {
            silentUs += m_clock.NowUs() - before;
            if (result != kReadTimeout) {
                ++readErrors;
            }
            if (!m_bStopped.load() && (silentUs >= kSilenceBoundMs * 1000 || readErrors >= kReadErrorBound)) {
                Trace("no answer from the device for %llu ms (%d failed reads), update abandoned\n",
                      static_cast<unsigned long long>(silentUs / 1000), readErrors);
                ReportUpdateFailure(PacketFailure::NoAnswer);
            }
        }
    } while (!m_bStopped.load());
    return m_result;
}

void CPacketBootloader::OnPacketMessage(const uint8_t* frame, uint16_t /*length*/) {
    if (frame[packet_frame::kHeaderByte] != 0x00) {
        return;
    }
    switch (frame[packet_frame::kType]) {
        case MSG_VERIFICATION_ID: {
            m_bAnsweredAsPad = true;
            OnVerificationId(frame + packet_frame::kBody);
            Trace("verification id OK\n");
            const uint32_t type = m_nFirmwareType.load();
            if (type == kFirmwareTypeBoot || type == kFirmwareTypeBootAlt) {
                // A confirmed selection announces the image; the device answers with its first
                // data request.
                if (!SelectFirmware()) {
                    // Declined, or the file does not fit: the selection told the user if it had
                    // something to say. A transfer an earlier record had started ends here too.
                    StopPacketUpdate();
                    m_result = PacketResult::NotSelected;
                }
            } else {
                StopPacketUpdate();
                m_failure = PacketFailure::NotInBootMode;
                m_result = PacketResult::Failed;
                m_session.OnMessage(TXT_BOOT_MODE);
            }
            return;
        }
        case MSG_FIRMWARE:
            OnFirmwareMessage(frame + packet_frame::kBody);
            return;
        default:
            return;
    }
}

void CPacketBootloader::OnVerificationId(const uint8_t* record) {
    const uint32_t word =
        GetLe32(std::span<const uint8_t>(record, packet_body::kTypeWord + 4), packet_body::kTypeWord);
    m_nFirmwareFamily = static_cast<uint16_t>(word >> 16);
    m_nFirmwareVariant = static_cast<uint8_t>(word >> 8);
    m_nFirmwareType = word & 0xFF;
    Trace("firmware type %d\n", static_cast<int>(m_nFirmwareType.load()));
}

void CPacketBootloader::AnnounceFirmware() {
    m_state = PacketState::Announced;
    SendFirmwareInfo(m_transfer.m_updateInfo);
    Trace("desVersion is %d\n", static_cast<int32_t>(m_transfer.m_updateInfo.m_desVersion));
}

// Copies the next piece of the confirmed image into the chunk buffer: at most 32 bytes and never
// past the image's end. The number of bytes copied.
uint32_t CPacketBootloader::NextPiece() {
    UpdateInfo& info = m_transfer.m_updateInfo;
    const uint32_t remaining = info.m_nImageSize - std::min(info.m_nBytesSent, info.m_nImageSize);
    const uint32_t n = std::min(kPacketPieceSize, remaining);
    std::copy_n(m_transfer.m_image.begin() + info.m_nBytesSent, n, info.m_PacketData);
    return n;
}

// The last piece went out: the device's next request is its last.
void CPacketBootloader::LastPieceSent() {
    Trace("update successful\n");
    m_state = PacketState::Finishing;
    m_bTransferDone = true;
    m_session.EnterPhase(UpdatePhase::Finishing);
    m_session.OnImageSent();
}

// Answers one data request by the transfer state.
void CPacketBootloader::ServeDataRequest() {
    UpdateInfo& info = m_transfer.m_updateInfo;
    if (m_bStopped.load()) {
        // No update runs: a late or stray request must not start sending an image.
        Trace("REQ_FIRMWARE_DATA ignored: no update running\n");
        return;
    }
    switch (m_state.load()) {
        case PacketState::Announced: {
            if (info.m_nImageSize == 0 || m_transfer.m_image.size() < info.m_nImageSize) {
                Trace("no image to send (size 0x%x)\n", info.m_nImageSize);
                ReportUpdateFailure(PacketFailure::ImageFile);
                return;
            }
            m_state = PacketState::Sending;
            const auto n = static_cast<int32_t>(NextPiece());
            SendFirmwareData(info.m_PacketData, n);
            Trace("update file is 0x%x\n", info.m_nImageSize);
            info.m_nBytesSent += static_cast<uint32_t>(n);
            // The first piece is not shown as progress of its own, unless it is the whole image.
            if (info.m_nBytesSent >= info.m_nImageSize) {
                m_session.EnterPhase(UpdatePhase::Writing);
                m_session.OnProgress(info.m_nBytesSent, info.m_nImageSize);
                LastPieceSent();
            }
            return;
        }
        case PacketState::Sending: {
            const auto n = static_cast<int32_t>(NextPiece());
            SendFirmwareData(info.m_PacketData, n);
            info.m_nBytesSent += static_cast<uint32_t>(n);
            Trace("\nSET_FIRMWARE_DATA read_pos %d offset 0x%x\n\n", n, info.m_nBytesSent);
            m_session.EnterPhase(UpdatePhase::Writing);
            m_session.OnProgress(info.m_nBytesSent, info.m_nImageSize);
            if (info.m_nBytesSent >= info.m_nImageSize) {
                LastPieceSent();
            }
            return;
        }
        case PacketState::Finishing: {
            if (!m_bTransferDone.exchange(false)) {
                // Only the request that follows this update's last piece completes an update.
                Trace("REQ_FIRMWARE_DATA ignored: no transfer has completed\n");
                return;
            }
            SendFirmwarePacket(SET_FIRMWARE_FINISH);
            m_bStopped = true;
            m_result = PacketResult::Upgraded;
            m_session.OnMessage(TXT_UPGRADED);
            return;
        }
        default:
            return;
    }
}

void CPacketBootloader::OnFirmwareMessage(const uint8_t* body) {
    switch (body[packet_body::kCode]) {
        case REQ_FIRMWARE_DATA:
            ServeDataRequest();
            return;
        case REPORT_UPDATE_FAILURE:
        case REPORT_UPDATE_FAILURE_2:
            ReportUpdateFailure(PacketFailure::DeviceReported);
            return;
        case GET_FIRMWARE_VERSION: {
            const uint32_t version = GetLe32(std::span<const uint8_t>(body, packet_body::kVersionReplySize),
                                             packet_body::kVersionWord);
            m_nReportedVersion = version;
            m_bAnsweredAsPad = true;
            Trace("cur_devVersion 0x%x\n", version);
            OnVersionReport(version);
            return;
        }
        default:
            return;
    }
}

void CPacketBootloader::StopPacketUpdate() {
    m_bTransferDone = false;
    m_state = PacketState::Finishing;  // no transfer: later data requests are ignored
    m_bStopped = true;
}

void CPacketBootloader::ReportUpdateFailure(PacketFailure why) {
    StopPacketUpdate();
    m_failure = why;
    m_result = PacketResult::Failed;
    m_session.OnMessage(TXT_UPDATE_FAILED);
}

}  // namespace brivon
