// Flash-command devices (product id 0x3208): the wire layout of requests and answers, the
// commands, the chip group and the memory maps. This header is the one place that says where
// each field of a flash frame lies; the tool and the simulated bootloader both read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace brivon {

enum FlashCommand : uint16_t {
    FLASH_CMD_WRITE = 2,
    FLASH_CMD_WRITE_IMAGE = 3,
    FLASH_CMD_ERASE = 4,
    FLASH_CMD_READ = 5,
    FLASH_CMD_RUN = 7,
    FLASH_CMD_CHIP_ID = 8,
};

// Request frame, as handed to the channel (behind report id 0), all fields little-endian:
//   0  frame type 0x05          7  CRC-16/MODBUS of the data bytes, or 0
//   1  command (16 bits)         9  size (32 bits): per command, the caller's value uncapped
//   3  reserved, 0 (16 bits)    13  address (32 bits)
//   5  data length (16 bits)    17  data bytes of a write (at most 46)
namespace flash_frame {
inline constexpr size_t kType = 0;
inline constexpr size_t kCommand = 1;
inline constexpr size_t kReserved = 3;
inline constexpr size_t kDataLength = 5;
inline constexpr size_t kCrc = 7;
inline constexpr size_t kSize = 9;
inline constexpr size_t kAddress = 13;
inline constexpr size_t kData = 17;
}  // namespace flash_frame

// Answer, as read from the channel (the 64 bytes behind the report id): 00 05, a zero 16-bit
// word, the command code of the request (16 bits), and from offset 18 the data a read or a
// chip-id request asked for. Bytes 6 to 17 carry no meaning.
namespace flash_answer {
inline constexpr size_t kReportByte = 0;
inline constexpr size_t kType = 1;
inline constexpr size_t kReserved = 2;
inline constexpr size_t kCommand = 4;
inline constexpr size_t kData = 18;
}  // namespace flash_answer

inline constexpr uint8_t kFlashFrameType = 0x05;
inline constexpr uint32_t kFlashFrameHeaderSize = flash_frame::kData;  // 17
inline constexpr uint32_t kFlashMaxData = 46;                          // data bytes one frame carries
inline constexpr uint32_t kFlashAnswerDataOffset = flash_answer::kData;
inline constexpr size_t kFlashFrameBufferSize = 64;

// Device addresses used by the flash command protocol for one chip.
struct MemoryMap {
    uint32_t flashBase = 0;       // the chunk at image offset k goes to flashBase + k
    uint32_t versionAddress = 0;  // the 4-byte version word
    bool operator==(const MemoryMap&) const = default;
};

inline constexpr MemoryMap kDefaultMemoryMap{0x08014000, 0x08014034};
inline constexpr MemoryMap kChip3009MemoryMap{0x08003400, 0x08003434};
inline constexpr MemoryMap kGroupChipMemoryMap{0x01018000, 0x01017040};

// Whether the chip id is one of the seven group chips (writes carry a CRC, own memory map).
bool IsGroupChip(uint32_t chipId);
// The memory map of a chip: its own for 0x3009 and the group chips, the default for any other.
MemoryMap MemoryMapOf(uint32_t chipId);
// CRC-16/MODBUS of `length` bytes; 0xFFFF for a length of 0 or less.
uint16_t CalcCrc16(const uint8_t* bytes, int32_t length);

// Writes one request frame into `frame` (cleared first) and returns how many of its bytes go out:
// 17, and the data bytes behind them when `data` is given. `count` is capped at 46 in the data
// length field and in what is copied; `size` is written as given. The CRC field holds the CRC of
// the data bytes sent when `withCrc`, else 0.
uint32_t BuildFlashRequest(std::span<uint8_t, kFlashFrameBufferSize> frame, uint16_t command,
                           const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                           bool withCrc);

// True when `payload` (a report's 64 bytes behind the report id) is a request the tool sends a
// flash pad: the frame type and one of the commands above.
bool IsFlashRequest(std::span<const uint8_t> payload);

// True when `answer` (at least 6 bytes) belongs to a request with `command`: 00 05 00 00 and the
// command code; the other bytes are not looked at.
bool FlashAnswerMatches(std::span<const uint8_t> answer, uint16_t command);

}  // namespace brivon
