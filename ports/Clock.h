// Time as the protocols see it: sleeps between retries. Tests use a virtual clock,
// so a 1000 ms wait costs no real time.
#pragma once

#include <cstdint>

namespace brivon {

class IClock {
  public:
    virtual ~IClock() = default;
    virtual void SleepMs(uint32_t ms) = 0;
    // Microseconds since an arbitrary start; only differences mean anything.
    virtual uint64_t NowUs() = 0;
};

// The machine's own steady clock.
IClock& SystemClock();

}  // namespace brivon
