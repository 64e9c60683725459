// Packet devices: the version read, the update worker, the dispatch of received
// frames and the transfer state machine. The device paces the transfer: the tool
// sends nothing of the image on its own, it answers each data request with the
// next piece of at most 32 bytes.
#include <algorithm>
#include <span>

#include "app/Controls.h"
#include "app/Texts.h"
#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Bytes.h"
#include "common/Trace.h"
#include "packet/PacketProtocol.h"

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
// Bytes of a short message's frame (00 type 01 00 body), the count shown after the opening request.
constexpr int kShortMessageFrameBytes = 5;
// Body of a version report: code, payload length, version word.
constexpr size_t kVersionBodySize = 7;
constexpr size_t kVersionWordOffset = 3;

// The channel port gives no reason for a failed write. Without a write handle the channel was
// never opened (ERROR_INVALID_HANDLE); otherwise the device did not take the report
// (ERROR_DEVICE_NOT_CONNECTED).
int LastWriteError(const CHid& hid) {
    return hid.m_hWrite == kNoHandle ? 6 : static_cast<int>(kReadDeviceGone);
}

// One read step: read a report into g_recvBuf and dispatch its frame, or ask the device to
// repeat itself. Returns the read's result.
uint32_t PacketReadStep(CUpdateDlg& dlg) {
    const uint32_t result = dlg.m_hid.ReadHid(g_recvBuf, sizeof g_recvBuf);
    if (result == kReadOk) {
        Trace(" %d Bytes received from sender\n", g_recvBuf[0]);
        dlg.OnPacketMessage(g_recvBuf + 1, g_recvBuf[0]);
    } else {
        Trace("recv() failed with error code 0x%x\n", result);
        SendShortMessage(MSG_RETRY, 0);
    }
    return result;
}

}  // namespace

void CUpdateDlg::ReadPacketVersion() {
    SendFirmwarePacket(GET_FIRMWARE_VERSION);
    for (int reads = 0; reads < kVersionReads && g_nDevVersion.load() == kVersionNotRead; ++reads) {
        PacketReadStep(*this);
    }
    if (g_nDevVersion.load() == kVersionNotRead) {
        Trace("no version report after %d reads\n", kVersionReads);
    }
}

unsigned long Usb_UpdateThread(void* /*parameter*/) {
    if (g_pUpdateDlg != nullptr) {
        g_pUpdateDlg->PacketUpdate();
    }
    return 0;
}

void CUpdateDlg::PacketUpdate() {
    // A new update starts with no transfer in progress: a data request still queued from an
    // earlier update that ended early must not stream the image before this update's start block.
    g_nPacketState = 3;
    m_bPacketTransferDone = false;
    if (SendShortMessage(MSG_UPDATE_REQUEST, 0) == 0) {
        Trace("send() failed with error code %d\n", LastWriteError(m_hid));
        m_updateOutcome = UpdateOutcome::Failed;
        return;  // the button stays disabled until a device change finds the device again
    }
    Trace("send() is OK!\n");
    Trace("Bytes Sent: %d\n", kShortMessageFrameBytes);

    uint64_t silentUs = 0;
    int readErrors = 0;
    do {
        const uint64_t before = m_clock.NowUs();
        const uint32_t result = PacketReadStep(*this);
        if (result == kReadOk) {
            silentUs = 0;
            readErrors = 0;
        } else {
            silentUs += m_clock.NowUs() - before;
            if (result != kReadTimeout) {
                ++readErrors;
            }
            if (g_bStopped.load() == 0 &&
                (silentUs >= kSilenceBoundMs * 1000 || readErrors >= kReadErrorBound)) {
                Trace("no answer from the device for %llu ms (%d failed reads), update abandoned\n",
                      static_cast<unsigned long long>(silentUs / 1000), readErrors);
                ReportUpdateFailure();
            }
        }
    } while (g_bStopped.load() == 0);

    RefreshDeviceState();
    Trace("Exit Usb_UpdateThread\n");
}

void CUpdateDlg::OnPacketMessage(const uint8_t* frame, uint16_t /*length*/) {
    if (frame[0] != 0x00) {
        return;
    }
    switch (frame[1]) {
        case MSG_VERIFICATION_ID: {
            OnVerificationId(frame + 4);
            Trace("verification id OK\n");
            const uint32_t type = g_nFirmwareType.load();
            if (type == kFirmwareTypeBoot || type == kFirmwareTypeBootAlt) {
                if (SelectFirmwareFile() == 0) {
                    // Declined, or the file does not fit: the selection showed its own message if any.
                    // A transfer an earlier record had started ends here too, its file closed.
                    StopPacketUpdate();
                    m_updateOutcome = UpdateOutcome::Declined;
                }
                // Otherwise the start block is out and the device asks for the first piece.
            } else {
                StopPacketUpdate();
                const std::string text = FormatString("%s\n", LoadLocalizedString(TXT_BOOT_MODE).c_str());
                Trace("%s", text.c_str());
                m_window.MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
                m_updateOutcome = UpdateOutcome::Failed;
            }
            return;
        }
        case MSG_FIRMWARE:
            OnFirmwareMessage(frame + 4);
            return;
        default:
            return;
    }
}

void CUpdateDlg::OnVerificationId(const uint8_t* record) {
    const uint32_t word = GetLe32(std::span<const uint8_t>(record, kVerificationTypeWordOffset + 4),
                                  kVerificationTypeWordOffset);
    m_nFirmwareFamily = static_cast<uint16_t>(word >> 16);
    m_nFirmwareVariant = static_cast<uint8_t>(word >> 8);
    g_nFirmwareType = word & 0xFF;
    Trace("firmware type %d\n", static_cast<int>(g_nFirmwareType.load()));
}

namespace {

// Reads the next piece of the image into the chunk buffer: at most 32 bytes and never past the
// image's end. The number of bytes read, or -1 when the file fails or ends before the image does.
int32_t ReadImagePiece(CFirmwareFile& file, UpdateInfo& info) {
    const uint32_t remaining = info.m_nImageSize - std::min(info.m_nBytesSent, info.m_nImageSize);
    const uint32_t wanted = std::min(kPacketPieceSize, remaining);
    const int32_t n = file.Read(info.m_PacketData, wanted);
    if (n < 0) {
        Trace("image file read error at 0x%x\n", info.m_nBytesSent);
        return -1;
    }
    if (n == 0) {
        Trace("image file ends at 0x%x, before the image's 0x%x bytes\n", info.m_nBytesSent,
              info.m_nImageSize);
        return -1;
    }
    return n;
}

// The last piece went out: the file is closed and the device's next request is its last.
void LastPieceSent(CUpdateDlg& dlg) {
    dlg.m_firmwareFile.Close();
    Trace("update successful\n");
    g_nPacketState = 3;
    dlg.m_bPacketTransferDone = true;
    g_pUpdateButton->EnableWindow(true);
}

// Answers one data request by the transfer state.
void ServeDataRequest(CUpdateDlg& dlg) {
    UpdateInfo& info = dlg.m_updateInfo;
    if (g_bStopped.load() != 0) {
        // No update runs: a late or stray request must not start sending an image.
        Trace("REQ_FIRMWARE_DATA ignored: no update running\n");
        return;
    }
    switch (g_nPacketState.load()) {
        case 1: {
            if (info.m_nImageSize == 0 || info.m_nSectionOffset < 0) {
                Trace("no image to send (size 0x%x)\n", info.m_nImageSize);
                dlg.ReportUpdateFailure();
                return;
            }
            if (dlg.m_firmwareFile.Open(dlg.m_strFirmwarePath) == 0) {
                Trace("cannot open the image file\n");
                dlg.ReportUpdateFailure();
                return;
            }
            g_nPacketState = 2;
            if (SectionHeaderUnchanged(dlg.m_firmwareFile, info.m_nSectionOffset, dlg.m_fwHeader) == 0) {
                // Replaced or rewritten since the user confirmed it: its image is not the one announced.
                Trace("image file changed after it was confirmed\n");
                dlg.ReportUpdateFailure();
                return;
            }
            // The image sits right behind the chosen section's header.
            if (dlg.m_firmwareFile.Seek(static_cast<uint64_t>(info.m_nSectionOffset) + kSectionHeaderSize) ==
                0) {
                Trace("image file seek error\n");
                dlg.ReportUpdateFailure();
                return;
            }
            const int32_t n = ReadImagePiece(dlg.m_firmwareFile, info);
            if (n < 0) {
                dlg.ReportUpdateFailure();
                return;
            }
            dlg.SendFirmwareData(info.m_PacketData, n);
            Trace("update file is 0x%x\n", info.m_nImageSize);
            info.m_nBytesSent += static_cast<uint32_t>(n);
            if (info.m_nBytesSent >= info.m_nImageSize) {
                g_pProgressBar->SetPos(100);  // an image of one piece
                LastPieceSent(dlg);
            }
            return;
        }
        case 2: {
            const int32_t n = ReadImagePiece(dlg.m_firmwareFile, info);
            if (n < 0) {
                dlg.ReportUpdateFailure();
                return;
            }
            dlg.SendFirmwareData(info.m_PacketData, n);
            const uint32_t sentBefore = info.m_nBytesSent;
            info.m_nBytesSent += static_cast<uint32_t>(n);
            Trace("\nSET_FIRMWARE_DATA read_pos %d offset 0x%x\n\n", n, info.m_nBytesSent);
            // The bar moves when its whole percent does: each move is a call the worker waits for
            // on the UI thread, and a 1 MiB image has 32 768 pieces but only 100 positions. After
            // the first piece the bar still shows the 0 of the click, so the second always moves it.
            const int percent = ProgressPercent(info.m_nBytesSent, info.m_nImageSize);
            if (sentBefore <= kPacketPieceSize || percent != ProgressPercent(sentBefore, info.m_nImageSize)) {
                g_pProgressBar->SetPos(percent);
            }
            if (info.m_nBytesSent >= info.m_nImageSize) {
                LastPieceSent(dlg);
            }
            return;
        }
        case 3: {
            if (!dlg.m_bPacketTransferDone.exchange(false)) {
                // Only the request that follows this update's last piece completes an update.
                Trace("REQ_FIRMWARE_DATA ignored: no transfer has completed\n");
                return;
            }
            dlg.SendFirmwarePacket(SET_FIRMWARE_FINISH);
            g_bStopped = 1;
            const std::string text = FormatString("\n %s \n", dlg.LoadLocalizedString(TXT_UPGRADED).c_str());
            dlg.Window().MessageBox(text, dlg.LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
            g_pDoneLabel->ShowWindow(true);
            g_pProgressBar->SetPos(0);
            dlg.m_updateOutcome = UpdateOutcome::Upgraded;
            return;
        }
        default:
            return;
    }
}

}  // namespace

void CUpdateDlg::OnFirmwareMessage(const uint8_t* body) {
    switch (body[0]) {
        case REQ_FIRMWARE_DATA:
            ServeDataRequest(*this);
            return;
        case REPORT_UPDATE_FAILURE:
        case REPORT_UPDATE_FAILURE_2:
            ReportUpdateFailure();
            return;
        case GET_FIRMWARE_VERSION: {
            const uint32_t version =
                GetLe32(std::span<const uint8_t>(body, kVersionBodySize), kVersionWordOffset);
            g_nDevVersion = version;
            Trace("cur_devVersion 0x%x\n", version);
            if (version != kVersionNotRead) {
                ShowDeviceVersion(version);  // the tool's own "not read" marker is never shown
            }
            return;
        }
        default:
            return;
    }
}

void CUpdateDlg::StopPacketUpdate() {
    m_firmwareFile.Close();
    m_bPacketTransferDone = false;
    g_nPacketState = 3;  // no transfer: later data requests are ignored
    g_bStopped = 1;
}

void CUpdateDlg::ReportUpdateFailure() {
    StopPacketUpdate();
    const std::string text = FormatString("%s\n", LoadLocalizedString(TXT_UPDATE_FAILED).c_str());
    m_window.MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
    if (m_hid.m_bDeviceFound != 0) {
        g_pUpdateButton->EnableWindow(true);
    }
    m_updateOutcome = UpdateOutcome::Failed;
}

}  // namespace brivon
