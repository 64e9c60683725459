// Outgoing packet frames: every MSG_FIRMWARE packet, the five-byte short messages, the start
// block and the image pieces, staged in the bootloader's send buffer and written to the channel.
#include <algorithm>
#include <cstring>

#include "common/Trace.h"
#include "packet/PacketBootloader.h"

namespace brivon {
namespace {

// The largest payload the 1024-byte assembly buffer holds.
inline constexpr int32_t kMaxPacketPayload = static_cast<int32_t>(kMaxPacketFrame - kFrameHeaderWithPayload);
// A packet that goes out in one report: the frame fits behind the length byte.
inline constexpr uint32_t kMaxOneReportFrame = kPacketReportBytes - 1;

}  // namespace

void CPacketBootloader::SendFirmwarePacket(uint8_t code, const uint8_t* payload, int32_t length) {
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
        m_sendBuffer[packet_report::kLength] = static_cast<uint8_t>(frameLength);
        std::memcpy(m_sendBuffer + packet_report::kFrame, frame, frameLength);
        m_hid.WriteHid(m_sendBuffer, frameLength + 1);
        return;
    }

    // Image data: pieces of at most 39 frame bytes, each behind its own length byte. Later
    // pieces carry only the following bytes of the same frame, with no header of their own.
    uint32_t offset = 0;
    uint32_t remaining = frameLength;
    while (remaining > 0) {
        const uint32_t piece = std::min(remaining, kMaxDataPieceFrameBytes);
        m_sendBuffer[packet_report::kLength] = static_cast<uint8_t>(piece);
        std::memcpy(m_sendBuffer + packet_report::kFrame, frame + offset, piece);
        if (!m_hid.WriteHid(m_sendBuffer, piece + 1)) {
            Trace("WriteHid error\n");
            return;
        }
        remaining -= piece;
        Trace("WriteHid %d btye sucessful\n", static_cast<int>(piece));
        offset += piece;
    }
}

void CPacketBootloader::SendFirmwareInfo(const UpdateInfo& info) {
    uint8_t block[kFirmwareStartBlockSize];
    BuildStartBlock(info.m_desVersion, info.m_nStartAddress, info.m_nImageSize, block);
    SendFirmwarePacket(SET_FIRMWARE_INFO, block, static_cast<int32_t>(kFirmwareStartBlockSize));
}

void CPacketBootloader::SendFirmwareData(const uint8_t* data, int32_t length) {
    SendFirmwarePacket(SET_FIRMWARE_DATA, data, length);
}

bool CPacketBootloader::SendShortMessage(uint8_t type, uint8_t body) {
    m_sendBuffer[packet_report::kLength] = kShortMessageFrameBytes;
    BuildShortMessageFrame(type, body,
                           std::span<uint8_t, kShortMessageFrameBytes>(m_sendBuffer + packet_report::kFrame,
                                                                       kShortMessageFrameBytes));
    return m_hid.WriteHid(m_sendBuffer, kShortMessageFrameBytes + 1);
}

}  // namespace brivon
