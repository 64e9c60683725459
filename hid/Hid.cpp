#include "hid/Hid.h"

#include <algorithm>
#include <cstring>

#include "common/Trace.h"

namespace brivon {

CHid::CHid(IHidSystem& system, const CDeviceTable& devices) : m_system(system), m_devices(devices) {}

CHid::~CHid() {
    if (m_bDevNotify) {
        m_system.UnregisterNotification();
        m_bDevNotify = false;
    }
    CloseHandles();
}

void CHid::CloseHandles() {
    if (m_hWrite != kNoHandle) {
        m_system.Close(m_hWrite);
    }
    if (m_hRead != kNoHandle && m_hRead != m_hWrite) {
        m_system.Close(m_hRead);
    }
    m_hWrite = kNoHandle;
    m_hRead = kNoHandle;
}

std::optional<FoundDevice> CHid::FindDevice(HidHandle& outHandle) {
    // The first supported interface in the system's order wins.
    for (const std::string& path : m_system.ListInterfaces()) {
        if ((!m_pathFilter.empty() && path != m_pathFilter) || m_devices.ListedAsOther(m_system, path)) {
            continue;
        }
        const HidHandle handle = m_system.Open(path, HidAccess::Probe, nullptr);
        if (handle == kNoHandle) {
            continue;
        }
        FoundDevice dev;
        const SupportedDevice* row = m_system.GetAttributes(handle, dev.vendorId, dev.productId)
                                         ? m_devices.Find(dev.vendorId, dev.productId)
                                         : nullptr;
        if (row == nullptr) {
            m_system.Close(handle);
            continue;
        }
        dev.path = path;
        dev.family = row->family;
        m_DevicePath = path;
        m_device = dev;
        Trace("m_DevicePath:%s\n", m_DevicePath.c_str());
        outHandle = handle;
        return dev;
    }
    return std::nullopt;
}

bool CHid::DetectDevice() {
    HidHandle handle = kNoHandle;
    const bool found = FindDevice(handle).has_value();
    if (!m_bNotifyRegistered) {
        RegisterNotification();
        m_bNotifyRegistered = true;  // attempted once in the channel's life, whatever the result
    }
    m_bDeviceFound = found;
    if (found) {
        m_system.Close(handle);
    }
    return found;
}

void CHid::RegisterNotification() {
    m_bDevNotify = m_system.RegisterNotification(m_hNotifyWnd);
}

bool CHid::Open() {
    CloseHandles();
    // The pad is opened once: reports go out and come in on the same handle.
    const HidHandle handle = m_system.Open(m_DevicePath, HidAccess::ReadWrite, nullptr);
    if (handle == kNoHandle) {
        return false;
    }
    m_hWrite = handle;
    m_hRead = handle;
    SetReadTimeout(kOpenReadTimeoutMs);
    return true;
}

ReadResult CHid::ReadHid(uint8_t* dest, uint32_t n) {
    if (m_hRead == kNoHandle) {
        return kReadNoHandle;
    }
    uint8_t report[kHidReportSize] = {};
    const ReadResult result = m_system.ReadReport(m_hRead, report, m_nReadTimeout);
    if (result == kReadOk && n > 0 && dest != nullptr) {
        std::memcpy(dest, report + 1, std::min<uint32_t>(n, kHidReportSize - 1));
    }
    return result;
}

int CHid::DrainInput(const std::function<void(const uint8_t* payload)>& dropped) {
    if (m_hRead == kNoHandle) {
        return 0;
    }
    // Bounded: a device that sends without pause cannot hold the caller here.
    int count = 0;
    uint8_t report[kHidReportSize];
    // The limit is tested before the read, so no report is taken off the queue without being
    // counted and passed on.
    while (count < kDrainLimit && m_system.ReadReport(m_hRead, report, 0) == kReadOk) {
        ++count;
        // The pointer is into a local buffer that the next read overwrites; a callback has to copy
        // what it wants to keep.
        if (dropped) dropped(report + 1);
    }
    return count;
}

bool CHid::WriteHid(const uint8_t* src, uint32_t n) {
    // The output report changes even when nothing can be written; bytes past n keep what
    // earlier writes left there and go out again.
    m_outReport[0] = 0;
    const uint32_t count = std::min<uint32_t>(n, kHidReportSize - 1);
    if (count > 0 && src != nullptr) {
        std::memcpy(m_outReport + 1, src, count);
    }
    if (m_hWrite == kNoHandle) {
        return false;
    }
    return m_system.WriteReport(m_hWrite, m_outReport);
}

}  // namespace brivon
