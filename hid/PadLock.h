// One updater per pad: the HID system's advisory lock on a pad's interface (IHidSystem::LockDevice),
// held by its holder for one path at a time and let go when the holder goes.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "ports/HidSystem.h"

namespace brivon {

class CPadLock {
  public:
    explicit CPadLock(IHidSystem& system) : m_system(system) {}
    ~CPadLock() { Release(); }
    CPadLock(const CPadLock&) = delete;
    CPadLock& operator=(const CPadLock&) = delete;

    enum class Hold {
        AlreadyHeld,  // this holder has it for the path already
        Taken,        // taken now
        Busy,         // another updater holds it
    };
    // Holds the lock of `path`, letting go first of the one held for another path. Busy: `holder`
    // says what the system knows of the other updater.
    Hold HoldFor(const std::string& path, std::string& holder);
    // Lets go of the lock held (nothing when none is).
    void Release();

    // Lets go at the end of a scope of the lock it took there: a version read holds the lock for
    // its length only, while an update that holds it already keeps it.
    class Scope {
      public:
        Scope(CPadLock& lock, Hold hold) : m_lock(lock), m_release(hold == Hold::Taken) {}
        ~Scope() {
            if (m_release) m_lock.Release();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        CPadLock& m_lock;
        bool m_release;
    };

  private:
    IHidSystem& m_system;
    std::mutex m_mutex;
    std::optional<std::string> m_path;  // the path the lock is held for
};

}  // namespace brivon
