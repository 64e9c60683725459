// Version words: 32 bits, the low 16 bits the version times 100 (137 = 1.37), the high 16 bits
// a beta number (0 for a release). Files, both bootloader families and every front end use them.
#pragma once

#include <cstdint>
#include <string>

namespace brivon {

// The tool's own marker for a version that has not been read; never shown.
inline constexpr uint32_t kVersionNotRead = 0x5A5A5A5A;
// What a device without valid firmware reports.
inline constexpr uint32_t kNoValidFirmware = 0xFFFFFFFF;

inline constexpr uint16_t VersionOf(uint32_t word) {
    return static_cast<uint16_t>(word & 0xFFFF);
}
inline constexpr uint16_t BetaOf(uint32_t word) {
    return static_cast<uint16_t>(word >> 16);
}
inline constexpr uint32_t MakeVersionWord(uint16_t version, uint16_t beta) {
    return static_cast<uint32_t>(version) | (static_cast<uint32_t>(beta) << 16);
}

// A version as a figure with two decimals and a decimal point, whatever the process's locale
// (137 gives "1.37", 5 gives "0.05"): the figures are written the same in every language and
// front end, and a toolkit that switches the C library to the user's locale must not turn the
// point into a comma.
inline std::string VersionFigure(uint16_t version) {
    const unsigned hundredths = version % 100u;
    return std::to_string(version / 100u) + (hundredths < 10 ? ".0" : ".") + std::to_string(hundredths);
}

}  // namespace brivon
