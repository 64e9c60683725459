/*
 * Lets a caller pause until a device may have arrived or a deadline passes, either by sleeping in
 * short steps or by waking on a device-change notice. Neither wait reports why it ended, so the
 * caller has to check the devices and the clock again. The watches keep references to what they
 * are given, which must outlive them.
 */
#include "cli/ArrivalWatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "sim/VirtualClock.h"

namespace brivon::cli {
namespace {

// How long the tool sleeps between two looks when nothing tells it of an arrival.
constexpr uint64_t kLookAgainUs = 100'000;

// Rounds up, so 1 us left gives 1 ms, not a zero sleep; 250,000 us left with a cap of 100,000
// gives 100. The comparison comes first because the unsigned subtraction would wrap once the
// deadline has passed.
uint32_t MsUntil(IClock& clock, uint64_t deadlineUs, uint64_t atMostUs) {
    const uint64_t now = clock.NowUs();
    const uint64_t left = deadlineUs > now ? std::min(deadlineUs - now, atMostUs) : 0;
    return static_cast<uint32_t>((left + 999) / 1000);
}

class PollingWatch final : public IArrivalWatch {
  public:
    explicit PollingWatch(IClock& clock) : m_clock(clock) {}
    void WaitForChange(uint64_t deadlineUs) override {
        m_clock.SleepMs(MsUntil(m_clock, deadlineUs, kLookAgainUs));
    }

  private:
    IClock& m_clock;
};

class NoticeWatch final : public IArrivalWatch, private IDeviceChangeSink {
  public:
    NoticeWatch(IHidSystem& hid, IClock& clock)
        : m_hid(hid), m_clock(clock), m_virtual(dynamic_cast<sim::VirtualClock*>(&clock)) {
        m_registered = m_hid.RegisterNotification(this) != 0;
    }
    ~NoticeWatch() override {
        if (m_registered) m_hid.UnregisterNotification();
    }

    void WaitForChange(uint64_t deadlineUs) override {
        if (m_virtual != nullptr) {
            // Time moves only as the tool waits: a step of it, then the system delivers what fell due.
            m_clock.SleepMs(MsUntil(m_clock, deadlineUs, kLookAgainUs));
            m_hid.ListInterfaces();
        } else {
            std::unique_lock<std::mutex> lock(m_mutex);
            const uint64_t now = m_clock.NowUs();
            // A notice posted since the last wait ends this one at once.
            if (!m_changed && deadlineUs > now) {
                m_wake.wait_for(lock, std::chrono::microseconds(deadlineUs - now),
                                [this] { return m_changed; });
            }
        }
        // The branch above has released its lock by here, so locking again cannot deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed = false;
    }

  private:
    void PostDeviceChange(uint32_t /*eventType*/) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_changed = true;
        }
        // Notifying after the unlock spares the woken thread a wait for the mutex.
        m_wake.notify_all();
    }

    IHidSystem& m_hid;
    IClock& m_clock;
    sim::VirtualClock* m_virtual;
    bool m_registered = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_changed = false;
};

}  // namespace

std::unique_ptr<IArrivalWatch> MakePollingWatch(IClock& clock) {
    return std::make_unique<PollingWatch>(clock);
}

std::unique_ptr<IArrivalWatch> MakeNoticeWatch(IHidSystem& hid, IClock& clock) {
    return std::make_unique<NoticeWatch>(hid, clock);
}

}  // namespace brivon::cli
