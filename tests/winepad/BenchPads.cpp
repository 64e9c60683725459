/*
 * Helpers that put emulated pads on a wine bench and take them off again. NewBench turns a set-up
 * exception into a test failure and null, so callers must test the pointer. PlugPad returns the
 * pad even when wine never listed it, with the failure recorded.
 */
#include "tests/winepad/BenchPads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>

#include "sim/SimulatedGamepad.h"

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

UnplugOnceLeft::UnplugOnceLeft(umock::EmulatedPad& pad)
    : m_pad(pad), m_leftAt(std::chrono::steady_clock::now().time_since_epoch().count()) {
    m_watch = std::thread([this] {
        while (!m_done && !m_pad.HasLeft()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The loop also ends when the destructor sets m_done; a pad that has not left by then
        // keeps the start time in m_leftAt.
        if (!m_pad.HasLeft()) return;
        m_leftAt = std::chrono::steady_clock::now().time_since_epoch().count();
        m_pad.Unplug();
    });
}

UnplugOnceLeft::~UnplugOnceLeft() {
    // The watch is joined before the last Unplug, so the two threads never call it together.
    m_done = true;
    m_watch.join();
    m_pad.Unplug();
}

std::chrono::steady_clock::time_point UnplugOnceLeft::LeftAt() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(m_leftAt.load()));
}

}  // namespace brivon::winepad
