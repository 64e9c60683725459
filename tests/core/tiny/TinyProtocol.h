// A tiny bootloader that exists only in the tests: the third device family, added as a new one
// is (a folder, a table row, a simulated pad), to show that the engine runs a family it has never
// heard of end to end. Its wire layout, all fields little-endian, behind report id 0:
//   request  0 command   1 address (write) or version word (finish), 32 bits   5 data length n
//            6 n data bytes (a write, at most 32)
//   answer   0 command | 0x80   1 status (0 done, else refused)   2 version word (version), 32 bits
#pragma once

#include <cstddef>
#include <cstdint>

namespace brivon::tiny {

enum TinyCommand : uint8_t {
    TINY_VERSION = 1,
    TINY_WRITE = 2,
    TINY_FINISH = 3,
};

namespace tiny_request {
inline constexpr size_t kCommand = 0;
inline constexpr size_t kWord = 1;
inline constexpr size_t kLength = 5;
inline constexpr size_t kData = 6;
}  // namespace tiny_request
namespace tiny_answer {
inline constexpr size_t kCommand = 0;
inline constexpr size_t kStatus = 1;
inline constexpr size_t kVersion = 2;
}  // namespace tiny_answer

inline constexpr uint8_t kTinyAnswered = 0x80;
inline constexpr uint32_t kTinyMaxData = 32;
// The pad keeps its image from here: a section must start at this address.
inline constexpr uint32_t kTinyImageStart = 0x00002000;

}  // namespace brivon::tiny
