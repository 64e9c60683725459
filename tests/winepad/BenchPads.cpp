#include "tests/winepad/BenchPads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "sim/SimFlashDevice.h"
#include "sim/SimPacketDevice.h"

namespace brivon::winepad {

std::string VidPid(const umock::EmulatedPad& pad) {
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", sim::kSimVendorId, pad.ProductId());
    return text;
}

std::unique_ptr<WineBench> NewBench(bool display) {
    try {
        return std::make_unique<WineBench>(WineBench::Options{display});
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return nullptr;
    }
}

umock::EmulatedPad& PlugPad(WineBench& bench, const std::string& description, int number) {
    umock::EmulatedPad& pad = bench.AddPad(description, number);
    pad.Plug();
    EXPECT_TRUE(bench.WaitForHid(VidPid(pad), true, kFollowLimit)) << "wine does not offer " << description;
    return pad;
}

void FollowRequest(umock::EmulatedPad& pad, const std::string& request) {
    if (request == "unplug") pad.Unplug();
    if (request == "plug") pad.Plug();
}

void ExpectImageHeld(const umock::EmulatedPad& pad, const std::vector<uint8_t>& image, uint32_t version) {
    if (pad.Model().flash != nullptr) {
        const sim::SimFlashDevice& chip = *pad.Model().flash;
        const uint32_t base = chip.Map().flashBase;
        std::vector<uint8_t> held = chip.ReadMemory(base, static_cast<uint32_t>(image.size()));
        const uint32_t versionAddress = chip.Map().versionAddress;
        if (versionAddress >= base && versionAddress - base + 4 <= held.size()) {
            for (uint32_t i = 0; i < 4; ++i)
                held[versionAddress - base + i] = image[versionAddress - base + i];
        }
        EXPECT_TRUE(held == image) << "the pad does not hold the image";
        EXPECT_EQ(chip.ReadWord(versionAddress), version);
    } else {
        EXPECT_TRUE(pad.Model().packet->GetStatus().image == image) << "the pad does not hold the image";
    }
}

UnplugOnceLeft::UnplugOnceLeft(umock::EmulatedPad& pad)
    : m_pad(pad), m_leftAt(std::chrono::steady_clock::now().time_since_epoch().count()) {
    m_watch = std::thread([this] {
        while (!m_done && !m_pad.HasLeft()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!m_pad.HasLeft()) return;
        m_leftAt = std::chrono::steady_clock::now().time_since_epoch().count();
        m_pad.Unplug();
    });
}

UnplugOnceLeft::~UnplugOnceLeft() {
    m_done = true;
    m_watch.join();
    m_pad.Unplug();
}

std::chrono::steady_clock::time_point UnplugOnceLeft::LeftAt() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_leftAt.load()));
}

}  // namespace brivon::winepad
