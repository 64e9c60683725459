// The flash frame layout in code: the request writer, the answer test, the CRC and the chip
// group with its memory maps.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/Bytes.h"
#include "flash/FlashProtocol.h"

namespace brivon {
namespace {

constexpr uint32_t kGroupChipIds[] = {0x3010, 0x3011, 0x5006, 0x5111, 0x5112, 0x6006, 0x6007};
constexpr uint32_t kChip3009 = 0x3009;  // the one chip outside the group with a map of its own

}  // namespace

bool IsGroupChip(uint32_t chipId) {
    return std::find(std::begin(kGroupChipIds), std::end(kGroupChipIds), chipId) != std::end(kGroupChipIds);
}

MemoryMap MemoryMapOf(uint32_t chipId) {
    if (chipId == kChip3009) return kChip3009MemoryMap;
    if (IsGroupChip(chipId)) return kGroupChipMemoryMap;
    return kDefaultMemoryMap;
}

uint16_t CalcCrc16(const uint8_t* bytes, int32_t length) {
    static constexpr uint16_t kXor[2] = {0x0000, 0xA001};
    uint16_t crc = 0xFFFF;
    for (int32_t i = 0; i < length; ++i) {
        uint8_t byte = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const unsigned b = (byte ^ crc) & 1u;
            crc = static_cast<uint16_t>((crc >> 1) ^ kXor[b]);
            byte = static_cast<uint8_t>(byte >> 1);
        }
    }
    return crc;
}

uint32_t BuildFlashRequest(std::span<uint8_t, kFlashFrameBufferSize> frame, uint16_t command,
                           const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                           bool withCrc) {
    std::fill(frame.begin(), frame.end(), uint8_t{0});
    const uint32_t n = std::min(count, kFlashMaxData);
    frame[flash_frame::kType] = kFlashFrameType;
    PutLe16(frame, flash_frame::kCommand, command);
    PutLe16(frame, flash_frame::kReserved, 0);
    PutLe16(frame, flash_frame::kDataLength, static_cast<uint16_t>(n));
    PutLe32(frame, flash_frame::kSize, size);
    PutLe32(frame, flash_frame::kAddress, address);
    // The CRC covers the data bytes only; a frame without data has the CRC of no bytes.
    const int32_t crcLength = data != nullptr ? static_cast<int32_t>(n) : 0;
    PutLe16(frame, flash_frame::kCrc, withCrc ? CalcCrc16(data, crcLength) : uint16_t{0});
    if (data == nullptr) {
        return kFlashFrameHeaderSize;
    }
    std::memcpy(frame.data() + flash_frame::kData, data, n);
    return kFlashFrameHeaderSize + n;
}

bool FlashAnswerMatches(std::span<const uint8_t> answer, uint16_t command) {
    return answer[flash_answer::kReportByte] == 0x00 && answer[flash_answer::kType] == kFlashFrameType &&
           GetLe16(answer, flash_answer::kReserved) == 0 &&
           GetLe16(answer, flash_answer::kCommand) == command;
}

bool IsFlashRequest(std::span<const uint8_t> payload) {
    if (payload.size() < kFlashFrameHeaderSize || payload[flash_frame::kType] != kFlashFrameType)
        return false;
    const uint16_t command = GetLe16(payload, flash_frame::kCommand);
    return command == FLASH_CMD_WRITE || command == FLASH_CMD_WRITE_IMAGE || command == FLASH_CMD_ERASE ||
           command == FLASH_CMD_READ || command == FLASH_CMD_RUN || command == FLASH_CMD_CHIP_ID;
}

}  // namespace brivon
