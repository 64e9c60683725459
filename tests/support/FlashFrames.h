// Flash-command frames as they reach the device, read here independently of the tool, and the
// dialog started on a flash-command pad.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/SimFlashDevice.h"
#include "support/Harness.h"

namespace brivon::test {

inline constexpr const char* kFlashPath = "\\\\?\\hid#vid_3a7e&pid_3208#flash";

// Puts a flash-command pad at kFlashPath, starts the dialog (which reads the chip id and version)
// and marks: the start's traffic is forgotten. The pad's bootloader.
inline std::shared_ptr<sim::SimFlashDevice> StartOnFlashPad(Harness& h, uint32_t chipId = 0x3009,
                                                            uint32_t version = 300) {
    auto device = h.AddFlashPad(chipId, version, PadPlug().At(kFlashPath));
    h.Start();
    h.Mark();
    return device;
}

// The first `n` payload bytes of a report (behind its report id).
inline std::vector<uint8_t> Payload(const sim::Report& report, size_t n) {
    return std::vector<uint8_t>(report.begin() + 1, report.begin() + 1 + static_cast<std::ptrdiff_t>(n));
}

inline uint16_t FrameCommand(const sim::Report& r) {
    return static_cast<uint16_t>(r[2] | (r[3] << 8));
}
inline uint16_t FrameDataLength(const sim::Report& r) {
    return static_cast<uint16_t>(r[6] | (r[7] << 8));
}
inline uint16_t FrameCrc(const sim::Report& r) {
    return static_cast<uint16_t>(r[8] | (r[9] << 8));
}
inline uint32_t FrameLe32(const sim::Report& r, size_t payloadOffset) {
    const size_t o = payloadOffset + 1;
    return static_cast<uint32_t>(r[o]) | (static_cast<uint32_t>(r[o + 1]) << 8) |
           (static_cast<uint32_t>(r[o + 2]) << 16) | (static_cast<uint32_t>(r[o + 3]) << 24);
}
inline uint32_t FrameSize(const sim::Report& r) {
    return FrameLe32(r, 9);
}
inline uint32_t FrameAddress(const sim::Report& r) {
    return FrameLe32(r, 13);
}

// Report id 0 followed by exactly `expected`, shown in hex when it differs.
inline void ExpectFrame(const sim::Report& report, const std::vector<uint8_t>& expected) {
    EXPECT_EQ(report[0], 0) << "report id";
    const std::vector<uint8_t> got = Payload(report, expected.size());
    EXPECT_EQ(got, expected) << "sent:     " << Hex(got.data(), got.size())
                             << "\nexpected: " << Hex(expected.data(), expected.size());
}

}  // namespace brivon::test
