#include "hid/PadLock.h"

namespace brivon {

CPadLock::Hold CPadLock::HoldFor(const std::string& path, std::string& holder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path && *m_path == path) {
        return Hold::AlreadyHeld;
    }
    if (m_path) {
        m_system.UnlockDevice(*m_path);
        m_path.reset();
    }
    if (!m_system.LockDevice(path, &holder)) {
        return Hold::Busy;
    }
    m_path = path;
    return Hold::Taken;
}

void CPadLock::Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path) {
        m_system.UnlockDevice(*m_path);
        m_path.reset();
    }
}

}  // namespace brivon
