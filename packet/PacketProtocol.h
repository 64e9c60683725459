// Packet devices (product id 0x5750): the wire layout of frames, their message types and codes,
// and the records that travel in them. This header is the one place that says where each field
// lies; the tool and the simulated bootloader both read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

// A report in either direction carries a length byte N and N frame bytes (behind report id 0).
// A frame, all fields little-endian:
//   0  always 0x00 (a received frame that starts otherwise is ignored)
//   1  message type
//   2  body length L (16 bits)
//   4  body, L bytes
// The body of MSG_FIRMWARE: the code byte, and for codes with a payload of n bytes the payload
// length n (16 bits) and the payload; without payload the body is the code alone (L = 1).
namespace packet_report {
inline constexpr size_t kLength = 0;  // the length byte N
inline constexpr size_t kFrame = 1;   // the frame's first byte
}  // namespace packet_report
namespace packet_frame {
inline constexpr size_t kHeaderByte = 0;
inline constexpr size_t kType = 1;
inline constexpr size_t kBodyLength = 2;
inline constexpr size_t kBody = 4;
}  // namespace packet_frame
namespace packet_body {
inline constexpr size_t kCode = 0;
inline constexpr size_t kPayloadLength = 1;
inline constexpr size_t kPayload = 3;
// GET_FIRMWARE_VERSION reply: the version word at body offset 3 (its payload length is ignored).
inline constexpr size_t kVersionWord = 3;
inline constexpr size_t kVersionReplySize = 7;
// MSG_VERIFICATION_ID: the firmware type word at body offset 36 (bits 0-7 firmware type, 8-15
// variant, 16-31 family); the body length is not looked at.
inline constexpr size_t kTypeWord = 36;
inline constexpr size_t kVerificationRecordSize = 40;
}  // namespace packet_body

// SET_FIRMWARE_INFO's payload, the start block: version word, start address, image size, then
// 16 zero bytes.
namespace packet_start_block {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kStartAddress = 4;
inline constexpr size_t kImageSize = 8;
inline constexpr size_t kSize = 28;
}  // namespace packet_start_block

inline constexpr uint32_t kPacketPieceSize = 32;  // image bytes per data request
inline constexpr uint32_t kFirmwareStartBlockSize = packet_start_block::kSize;
inline constexpr uint32_t kMaxPacketFrame = 1024;        // the assembly buffer of an outgoing frame
inline constexpr uint32_t kMaxDataPieceFrameBytes = 39;  // frame bytes per report of a data packet
inline constexpr uint32_t kPacketReportBytes = 64;       // length byte and up to 63 frame bytes
inline constexpr uint32_t kFrameHeaderWithPayload = 7;   // 00 16 Llo Lhi code nlo nhi
inline constexpr uint32_t kFrameWithoutPayload = 5;      // 00 16 01 00 code
inline constexpr uint32_t kShortMessageFrameBytes = 5;   // 00 type 01 00 body

// Builds a MSG_FIRMWARE frame into `frame` (at least 7 + length bytes, or 5) and returns its
// length. A length of 0 or less gives the form without payload, never a zero length field.
uint32_t BuildFirmwareFrame(uint8_t code, const uint8_t* payload, int32_t length, std::span<uint8_t> frame);
// The five-byte frame of every other message: 00 type 01 00 body.
void BuildShortMessageFrame(uint8_t type, uint8_t body, std::span<uint8_t, kShortMessageFrameBytes> frame);
// True when `payload` (a report's 64 bytes behind the report id) holds a frame the tool sends a
// packet pad: a length that fits the report, the header byte and one of the tool's messages.
bool IsPacketRequest(std::span<const uint8_t> payload);
// The start block for an image.
void BuildStartBlock(uint32_t versionWord, uint32_t startAddress, uint32_t imageSize,
                     std::span<uint8_t, kFirmwareStartBlockSize> block);

}  // namespace brivon
