// Flash-command devices (product id 0x3208): request frames, commands, chip group, memory maps.
#pragma once

#include <cstdint>

namespace brivon {

inline constexpr uint8_t kFlashFrameType = 0x05;
inline constexpr uint32_t kFlashFrameHeaderSize = 17;
inline constexpr uint32_t kFlashMaxData = 46;  // data bytes one frame carries
inline constexpr uint32_t kFlashAnswerDataOffset = 18;

enum FlashCommand : uint16_t {
    FLASH_CMD_WRITE = 2,
    FLASH_CMD_WRITE_IMAGE = 3,
    FLASH_CMD_ERASE = 4,
    FLASH_CMD_READ = 5,
    FLASH_CMD_RUN = 7,
    FLASH_CMD_CHIP_ID = 8,
};

// Device addresses used by the flash command protocol for one chip.
struct MemoryMap {
    uint32_t flashBase = 0;       // the chunk at image offset k goes to flashBase + k
    uint32_t versionAddress = 0;  // the 4-byte version word
};

inline constexpr MemoryMap kDefaultMemoryMap{0x08014000, 0x08014034};
inline constexpr MemoryMap kChip3009MemoryMap{0x08003400, 0x08003434};
inline constexpr MemoryMap kGroupChipMemoryMap{0x01018000, 0x01017040};

// 1 when the chip id is one of the seven group chips (writes carry a CRC, own memory map).
int IsGroupChip(uint32_t chipId);
// CRC-16/MODBUS of `length` bytes; 0xFFFF for a length of 0 or less.
uint16_t CalcCrc16(const uint8_t* bytes, int32_t length);

}  // namespace brivon
