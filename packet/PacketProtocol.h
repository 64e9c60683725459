// Packet devices (product id 0x5750): frames, message types and codes.
#pragma once

#include <cstdint>

namespace brivon {

// Message types (frame byte 1).
enum PacketMessageType : uint8_t {
    MSG_FIRMWARE = 0x16,
    MSG_VERIFICATION_ID = 0x19,
    MSG_UPDATE_REQUEST = 0x1A,
    MSG_RETRY = 0x1D,
};

// Codes carried by MSG_FIRMWARE.
enum PacketFirmwareCode : uint8_t {
    SET_FIRMWARE_DATA = 0,
    SET_FIRMWARE_INFO = 1,
    SET_FIRMWARE_FINISH = 2,
    GET_FIRMWARE_VERSION = 4,
    REQ_FIRMWARE_DATA = 0x14,
    REPORT_UPDATE_FAILURE = 0x15,
    REPORT_UPDATE_FAILURE_2 = 0x18,
};

inline constexpr uint32_t kPacketPieceSize = 32;  // image bytes per data request
inline constexpr uint32_t kFirmwareStartBlockSize = 28;
inline constexpr uint32_t kMaxPacketFrame = 1024;
inline constexpr uint32_t kMaxDataPieceFrameBytes = 39;  // frame bytes per report of a data packet
inline constexpr uint32_t kVerificationTypeWordOffset = 36;

// Every outgoing packet report is staged here: byte 0 the length byte N, then N frame bytes.
extern uint8_t g_sendBuffer[64];

// Writes the five-byte message 00 type 01 00 body (length byte 5 first) through the dialog's
// channel. Returns WriteHid's result.
int SendShortMessage(uint8_t type, uint8_t body);

}  // namespace brivon
