// The packet frame layout in code: the writers of outgoing frames and of the start block.
#include <algorithm>
#include <cstring>

#include "common/Bytes.h"
#include "packet/PacketProtocol.h"

namespace brivon {

// Neither the room in frame nor a null payload is checked here; SendFirmwarePacket rules out both
// before it calls.
uint32_t BuildFirmwareFrame(uint8_t code, const uint8_t* payload, int32_t length, std::span<uint8_t> frame) {
    frame[packet_frame::kHeaderByte] = 0x00;
    frame[packet_frame::kType] = MSG_FIRMWARE;
    std::span<uint8_t> body = frame.subspan(packet_frame::kBody);
    if (length <= 0) {
        PutLe16(frame, packet_frame::kBodyLength, 1);
        body[packet_body::kCode] = code;
        return kFrameWithoutPayload;
    }
    const auto n = static_cast<uint32_t>(length);
    // The body length counts the code byte and the two length bytes besides the payload. A 32-byte
    // image piece gives 35 here and a returned length of 39, which just fits one data report.
    PutLe16(frame, packet_frame::kBodyLength, static_cast<uint16_t>(n + 3));
    body[packet_body::kCode] = code;
    PutLe16(body, packet_body::kPayloadLength, static_cast<uint16_t>(n));
    std::memcpy(body.data() + packet_body::kPayload, payload, n);
    return n + kFrameHeaderWithPayload;
}

void BuildShortMessageFrame(uint8_t type, uint8_t body, std::span<uint8_t, kShortMessageFrameBytes> frame) {
    frame[packet_frame::kHeaderByte] = 0x00;
    frame[packet_frame::kType] = type;
    PutLe16(frame, packet_frame::kBodyLength, 1);
    frame[packet_frame::kBody] = body;
}

void BuildStartBlock(uint32_t versionWord, uint32_t startAddress, uint32_t imageSize,
                     std::span<uint8_t, kFirmwareStartBlockSize> block) {
    // SendFirmwareInfo passes an uninitialised array, and the three fields below cover only 12 of
    // its 28 bytes; without the fill, leftover stack bytes would go to the device.
    std::fill(block.begin(), block.end(), uint8_t{0});  // the last 16 bytes stay zero
    PutLe32(block, packet_start_block::kVersion, versionWord);
    PutLe32(block, packet_start_block::kStartAddress, startAddress);
    PutLe32(block, packet_start_block::kImageSize, imageSize);
}

bool IsPacketRequest(std::span<const uint8_t> payload) {
    if (payload.size() < kPacketReportBytes) return false;
    const uint8_t length = payload[packet_report::kLength];
    const std::span<const uint8_t> frame = payload.subspan(packet_report::kFrame);
    const uint8_t type = frame[packet_frame::kType];
    return length >= kShortMessageFrameBytes && length < kPacketReportBytes &&
           frame[packet_frame::kHeaderByte] == 0 &&
           (type == MSG_FIRMWARE || type == MSG_VERIFICATION_ID || type == MSG_UPDATE_REQUEST ||
            type == MSG_RETRY);
}

}  // namespace brivon
