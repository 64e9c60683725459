// A clock whose time moves only when the tool waits: a sleep or a read time-out
// advances it at once. Tests run 1000 ms erase waits in no real time, and check
// exactly how long the tool waited.
#pragma once

#include <atomic>
#include <cstdint>

#include "ports/Clock.h"

namespace brivon::sim {

class VirtualClock final : public IClock {
  public:
    void SleepMs(uint32_t ms) override {
        m_nowUs.fetch_add(static_cast<uint64_t>(ms) * 1000);
        m_sleptUs.fetch_add(static_cast<uint64_t>(ms) * 1000);
    }
    uint64_t NowUs() override { return m_nowUs.load(); }

    // Moves time forward to `us` (never back).
    void AdvanceTo(uint64_t us) {
        uint64_t cur = m_nowUs.load();
        while (us > cur && !m_nowUs.compare_exchange_weak(cur, us)) {
        }
    }
    void AdvanceUs(uint64_t us) { m_nowUs.fetch_add(us); }
    uint64_t NowMs() const { return m_nowUs.load() / 1000; }
    // Time spent in SleepMs only (not in read time-outs).
    uint64_t SleptMs() const { return m_sleptUs.load() / 1000; }

  private:
    std::atomic<uint64_t> m_nowUs{0};
    std::atomic<uint64_t> m_sleptUs{0};
};

}  // namespace brivon::sim
