// What the cases of the Windows programs against emulated gamepads share: a bench of their own, a
// pad plugged once wine offers it, a pad that leaves the bus once it has left (what the pad holds
// afterwards: tests/umockdev/PadChecks.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/winepad/WineBench.h"

namespace brivon::winepad {

// How long wine may take to offer a pad just plugged, or to stop offering one just unplugged.
inline constexpr auto kFollowLimit = std::chrono::seconds(30);

// "3a7e:3208": the pad's ids as the bench's listing gives them.
std::string VidPid(const umock::EmulatedPad& pad);

// A bench of its own for one case; null, with the test failed, when it cannot be had.
std::unique_ptr<WineBench> NewBench(bool display);

// A pad on the bench, plugged, once Windows programs are offered it.
umock::EmulatedPad& PlugPad(WineBench& bench, const std::string& description, int number);

// A program's "plug" or "unplug" request.
void FollowRequest(umock::EmulatedPad& pad, const std::string& request);

// A pad that leaves (its `unplug-after` count reached) leaves the bus as well, as a gamepad that
// is pulled out: its removal is announced as soon as it has taken its last report. When it left.
class UnplugOnceLeft {
  public:
    explicit UnplugOnceLeft(umock::EmulatedPad& pad);
    ~UnplugOnceLeft();  // one that never left is unplugged now
    UnplugOnceLeft(const UnplugOnceLeft&) = delete;
    UnplugOnceLeft& operator=(const UnplugOnceLeft&) = delete;

    // When the pad left; the watch's start if it has not.
    std::chrono::steady_clock::time_point LeftAt() const;

  private:
    umock::EmulatedPad& m_pad;
    std::atomic<bool> m_done{false};
    std::atomic<std::chrono::steady_clock::rep> m_leftAt;
    std::thread m_watch;
};

}  // namespace brivon::winepad
