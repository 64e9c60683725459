// Outgoing packet frames: every MSG_FIRMWARE packet, the five-byte short messages, the
// start block and the image pieces. Reading and the order of the exchange live in
// PacketUpdate.cpp.
#include <algorithm>
#include <cstring>
#include <span>

#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Bytes.h"
#include "common/Trace.h"
#include "packet/PacketProtocol.h"

namespace brivon {

uint8_t g_sendBuffer[64];

namespace {

inline constexpr uint32_t kFrameHeaderWithPayload = 7;  // 00 16 Llo Lhi code nlo nhi
inline constexpr uint32_t kFrameWithoutPayload = 5;     // 00 16 01 00 code
// The largest payload the 1024-byte assembly buffer holds.
inline constexpr int32_t kMaxPacketPayload = static_cast<int32_t>(kMaxPacketFrame - kFrameHeaderWithPayload);
// A packet that goes out in one report: the frame fits behind the length byte of g_sendBuffer.
inline constexpr uint32_t kMaxOneReportFrame = sizeof g_sendBuffer - 1;

// Builds a MSG_FIRMWARE frame into `frame`; returns its length. A length of 0 or less gives the
// form without payload (never a zero length field).
uint32_t BuildFirmwareFrame(uint8_t code, const uint8_t* payload, int32_t length, std::span<uint8_t> frame) {
    frame[0] = 0x00;
    frame[1] = MSG_FIRMWARE;
    if (length <= 0) {
        PutLe16(frame, 2, 1);
        frame[4] = code;
        return kFrameWithoutPayload;
    }
    const auto n = static_cast<uint32_t>(length);
    PutLe16(frame, 2, static_cast<uint16_t>(n + 3));
    frame[4] = code;
    PutLe16(frame, 5, static_cast<uint16_t>(n));
    std::memcpy(frame.data() + kFrameHeaderWithPayload, payload, n);
    return n + kFrameHeaderWithPayload;
}

}  // namespace

void CUpdateDlg::SendFirmwarePacket(uint8_t code, const uint8_t* payload, int32_t length) {
    // A payload the assembly buffer cannot hold, or a length without bytes behind it, is not
    // sent at all: a cut or invented frame would tell the device something the image is not.
    if (length > kMaxPacketPayload || (length > 0 && payload == nullptr)) {
        return;
    }
    uint8_t frame[kMaxPacketFrame];
    const uint32_t frameLength = BuildFirmwareFrame(code, payload, length, frame);

    if (code != SET_FIRMWARE_DATA) {
        Trace("SendFirmwarePacket cmd %d\n", code);
        // Commands travel in one report; one whose frame would not fit behind the length byte
        // is not written rather than overrunning the staging buffer.
        if (frameLength > kMaxOneReportFrame) {
            return;
        }
        g_sendBuffer[0] = static_cast<uint8_t>(frameLength);
        std::memcpy(g_sendBuffer + 1, frame, frameLength);
        m_hid.WriteHid(g_sendBuffer, frameLength + 1);
        return;
    }

    // Image data: pieces of at most 39 frame bytes, each behind its own length byte. Later
    // pieces carry only the following bytes of the same frame, with no header of their own.
    uint32_t offset = 0;
    uint32_t remaining = frameLength;
    while (remaining > 0) {
        const uint32_t piece = std::min(remaining, kMaxDataPieceFrameBytes);
        g_sendBuffer[0] = static_cast<uint8_t>(piece);
        std::memcpy(g_sendBuffer + 1, frame + offset, piece);
        if (m_hid.WriteHid(g_sendBuffer, piece + 1) == 0) {
            Trace("WriteHid error\n");
            return;
        }
        remaining -= piece;
        Trace("WriteHid %d btye sucessful\n", static_cast<int>(piece));
        offset += piece;
    }
}

void CUpdateDlg::SendFirmwareInfo(const UpdateInfo& info) {
    uint8_t block[kFirmwareStartBlockSize] = {};  // the last 16 bytes stay zero
    PutLe32(block, 0, info.m_desVersion);
    PutLe32(block, 4, info.m_nStartAddress);
    PutLe32(block, 8, info.m_nImageSize);
    SendFirmwarePacket(SET_FIRMWARE_INFO, block, static_cast<int32_t>(kFirmwareStartBlockSize));
}

void CUpdateDlg::SendFirmwareData(const uint8_t* data, int32_t length) {
    SendFirmwarePacket(SET_FIRMWARE_DATA, data, length);
}

int SendShortMessage(uint8_t type, uint8_t body) {
    if (g_pUpdateDlg == nullptr) {
        return 0;
    }
    g_sendBuffer[0] = 5;
    g_sendBuffer[1] = 0x00;
    g_sendBuffer[2] = type;
    g_sendBuffer[3] = 0x01;
    g_sendBuffer[4] = 0x00;
    g_sendBuffer[5] = body;
    return g_pUpdateDlg->m_hid.WriteHid(g_sendBuffer, 6);
}

}  // namespace brivon
