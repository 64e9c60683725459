// A whole tool with one simulated flash-command device plugged in, and helpers to look at
// the frames it received and the time the tool waited.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/SimFlashDevice.h"
#include "support/Harness.h"

namespace brivon::test {

inline constexpr const char* kFlashPath = "\\\\?\\hid#vid_3a7e&pid_3208#flash";
inline constexpr uint16_t kFlashVendor = 0x3A7E;
inline constexpr uint16_t kFlashProduct = 0x3208;

struct FlashBench {
    // `present` false: the device is plugged in later (Plug).
    explicit FlashBench(uint32_t chipId = 0x3009, uint32_t version = 300, bool present = true,
                        uint16_t language = kLangEnglishUs)
        : h(language), device(std::make_shared<sim::SimFlashDevice>(chipId, version)) {
        h.hid.AddDevice(kFlashPath, kFlashVendor, kFlashProduct, device, present);
    }

    // Starts the dialog (which reads the chip id and version), then forgets that traffic.
    CUpdateDlg& Start() {
        CUpdateDlg& dlg = h.Start();
        Mark();
        return dlg;
    }
    // From here on: frames, answers and waited time are counted afresh.
    void Mark() {
        h.hid.ClearTranscript(kFlashPath);
        startMs = h.clock.NowMs();
        startSleptMs = h.clock.SleptMs();
    }
    // The started dialog's flash protocol.
    CFlashBootloader& Flash() { return h.Engine().Flash(); }
    // Plugs the device in and lets the dialog handle the notices, as the UI thread would.
    void Plug() {
        h.hid.Plug(kFlashPath);
        h.window.PumpNotices(*h.dlg);
    }
    void Faults(const sim::SimFaults& faults) { h.hid.SetFaults(kFlashPath, faults); }

    std::vector<sim::Report> Frames() const { return h.hid.Written(kFlashPath); }
    size_t AnswersRead() const {
        size_t n = 0;
        for (const sim::TranscriptEntry& e : h.hid.Transcript(kFlashPath)) n += e.out ? 0 : 1;
        return n;
    }
    uint64_t ElapsedMs() const { return h.clock.NowMs() - startMs; }
    uint64_t SleptMs() const { return h.clock.SleptMs() - startSleptMs; }

    Harness h;
    std::shared_ptr<sim::SimFlashDevice> device;
    uint64_t startMs = 0;
    uint64_t startSleptMs = 0;
};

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
