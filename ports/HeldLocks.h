// The bookkeeping of IHidSystem::LockDevice for a HID system of the machine: the locks it holds
// for the updaters of this process, one per pad path, each in a platform handle (a descriptor
// with flock on Linux, a named mutex on Windows) until it is let go. A second updater of the same
// process is told the pad is busy without asking the system; the platform takes the lock itself.
#pragma once

#include <map>
#include <mutex>
#include <string>

namespace brivon {

template <typename Handle>
class CHeldLocks {
  public:
    // What the platform's attempt at a lock gave.
    enum class Outcome {
        Held,         // `handle` holds it
        Busy,         // another updater (another process) holds it
        Unavailable,  // no lock is to be had here: the update goes on as it would without one
    };
    struct Attempt {
        Outcome outcome = Outcome::Unavailable;
        Handle handle{};
    };

    // `release` lets go of a handle's lock (closing it).
    explicit CHeldLocks(void (*release)(Handle)) : m_release(release) {}
    ~CHeldLocks() {
        for (const auto& held : m_held) m_release(held.second);
    }
    CHeldLocks(const CHeldLocks&) = delete;
    CHeldLocks& operator=(const CHeldLocks&) = delete;

    // LockDevice with the platform's `take(path)` (an Attempt): false, and `holder` says who, when
    // the pad is busy.
    template <typename Take>
    bool Lock(const std::string& path, std::string* holder, Take take) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_held.count(path) != 0) {
            if (holder != nullptr) *holder = "another updater in this process";
            return false;
        }
        const Attempt attempt = take(path);
        if (attempt.outcome == Outcome::Busy) {
            if (holder != nullptr) *holder = "another updater holds its lock";
            return false;
        }
        if (attempt.outcome == Outcome::Held) m_held.emplace(path, attempt.handle);
        return true;
    }

    void Unlock(const std::string& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_held.find(path);
        if (it == m_held.end()) return;
        m_release(it->second);
        m_held.erase(it);
    }

  private:
    void (*m_release)(Handle);
    std::mutex m_mutex;
    std::map<std::string, Handle> m_held;
};

}  // namespace brivon
