// A flash-command request as the output report that carries it (report id 0 first), built with the
// tool's own frame layout: for tests that talk to a pad through a HID system directly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "flash/FlashProtocol.h"
#include "ports/HidSystem.h"

namespace brivon::test {

// The request `command` for `count` bytes at `address` (a read, or the chip id's four).
inline std::array<uint8_t, kHidReportSize> FlashRequestReport(uint16_t command, uint32_t address,
                                                              uint32_t count) {
    std::array<uint8_t, kFlashFrameBufferSize> frame{};
    const uint32_t length = BuildFlashRequest(frame, command, nullptr, count, address, count, false);
    std::array<uint8_t, kHidReportSize> report{};
    std::copy_n(frame.begin(), length, report.begin() + 1);
    return report;
}

}  // namespace brivon::test
