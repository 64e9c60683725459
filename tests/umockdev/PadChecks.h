// What the tests against emulated pads share about the pads themselves: what a pad holds after an
// update, and the pads that keep the pace of real ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sim/SimFlashDevice.h"
#include "sim/SimPacketDevice.h"
#include "tests/umockdev/EmulatedHidraw.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::umock {

// The pad holds `image` and, a flash pad, the version word `version`. On a chip that keeps its
// version word inside the image area the word stands where the image had its bytes.
inline void ExpectImageHeld(const EmulatedPad& pad, const std::vector<uint8_t>& image, uint32_t version) {
    if (pad.Model().flash == nullptr) {
        EXPECT_TRUE(pad.Model().packet->GetStatus().image == image) << "the pad does not hold the image";
        return;
    }
    const sim::SimFlashDevice& chip = *pad.Model().flash;
    const uint32_t base = chip.Map().flashBase;
    std::vector<uint8_t> held = chip.ReadMemory(base, static_cast<uint32_t>(image.size()));
    const uint32_t versionAddress = chip.Map().versionAddress;
    if (versionAddress >= base && versionAddress - base + 4 <= held.size()) {
        std::copy_n(image.begin() + (versionAddress - base), 4, held.begin() + (versionAddress - base));
    }
    EXPECT_TRUE(held == image) << "the pad does not hold the image";
    EXPECT_EQ(chip.ReadWord(versionAddress), version);
}

// Pads at the pace real ones keep: answers 25 to 40 ms after their request (a full-speed pad
// polled every 10 ms, a bootloader that serves USB from a busy loop) and an erase that takes 1.5 s.
// On the real clock a late answer may come while a request is sent again, which the virtual clock
// never shows; it must not be taken for the answer to the request sent again.
struct SlowPadCase {
    const char* device;
    fwgen::SectionPlan section;
};

inline std::vector<SlowPadCase> SlowPadCases() {
    return {
        {"flash,chip=0x3009,version=130,latency-us=25000",
         fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(1200, 4))},
        {"flash,chip=0x3009,version=130,erase-ms=1500",
         fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(1200, 6))},
        {"flash,chip=0x5111,version=130,latency-us=40000",
         fwgen::MakeSection(137, 0, 0x01018000, 0x5111, fwgen::PatternImage(900, 7))},
        {"packet,family=0x0105,variant=1,type=1,version=130,latency-us=25000",
         fwgen::MakeSection(138, 0, 0x08014000, 0, fwgen::PatternImage(1200, 8))},
    };
}

}  // namespace brivon::umock
