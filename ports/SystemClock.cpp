/*
 * Backs IClock with real thread sleeps and the standard library's monotonic clock, through one
 * shared object that is built on the first SystemClock call and lives until the program exits.
 */
#include <chrono>
#include <thread>

#include "ports/Clock.h"

namespace brivon {
namespace {

class SteadyClock final : public IClock {
  public:
    void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    uint64_t NowUs() override {
        return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now().time_since_epoch())
                                         .count());
    }
};

}  // namespace

IClock& SystemClock() {
    static SteadyClock clock;
    return clock;
}

}  // namespace brivon
