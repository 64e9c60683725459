#include "hid/Hid.h"

#include <algorithm>
#include <cstring>

#include "app/UpdateState.h"
#include "common/Trace.h"

namespace brivon {

uint8_t g_hidOutReport[kHidReportSize] = {};

const SupportedDevice* FindSupportedDevice(uint16_t vendorId, uint16_t productId) {
    for (const SupportedDevice& row : kSupportedDevices) {
        if (row.vendorId == vendorId && row.productId == productId) {
            return &row;
        }
    }
    return nullptr;
}

CHid::CHid(IHidSystem& system) : m_system(system) {}

CHid::~CHid() {
    if (m_hDevNotify != 0) {
        m_system.UnregisterNotification();
        m_hDevNotify = 0;
    }
    if (m_hWrite != kNoHandle) {
        m_system.Close(m_hWrite);
    }
    if (m_hRead != kNoHandle) {
        m_system.Close(m_hRead);
    }
}

int CHid::FindDevice(HidHandle& outHandle) {
    // The first supported interface in the system's order wins.
    for (const std::string& path : m_system.ListInterfaces()) {
        const HidHandle handle = m_system.Open(path, HidAccess::Probe, nullptr);
        if (handle == kNoHandle) {
            continue;
        }
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        const SupportedDevice* row = nullptr;
        if (m_system.GetAttributes(handle, vendorId, productId) != 0) {
            row = FindSupportedDevice(vendorId, productId);
        }
        if (row == nullptr) {
            m_system.Close(handle);
            continue;
        }
        m_DevicePath = path;
        Trace("m_DevicePath:%s\n", m_DevicePath.c_str());
        g_bFlashCommandDevice = row->flashCommand ? 1 : 0;
        outHandle = handle;
        return 1;
    }
    return 0;
}

int CHid::DetectDevice() {
    HidHandle handle = kNoHandle;
    const int found = FindDevice(handle);
    if (m_bNotifyRegistered == 0) {
        RegisterNotification();
        m_bNotifyRegistered = 1;  // attempted once in the channel's life, whatever the result
    }
    if (found != 0) {
        m_bDeviceFound = 1;
        m_system.Close(handle);
        return 1;
    }
    m_bDeviceFound = 0;
    return 0;
}

int CHid::RegisterNotification() {
    m_hDevNotify = m_system.RegisterNotification(m_hNotifyWnd) != 0 ? 1 : 0;
    return m_hDevNotify;
}

int CHid::Open() {
    if (m_hWrite != kNoHandle) {
        m_system.Close(m_hWrite);
        m_hWrite = kNoHandle;
    }
    if (m_hRead != kNoHandle) {
        m_system.Close(m_hRead);
        m_hRead = kNoHandle;
    }
    m_hWrite = m_system.Open(m_DevicePath, HidAccess::Write, nullptr);
    if (m_hWrite == kNoHandle) {
        return 0;
    }
    m_hRead = m_system.Open(m_DevicePath, HidAccess::Read, nullptr);
    if (m_hRead == kNoHandle) {
        return 0;  // writes still go out; every read returns 128
    }
    SetReadTimeout(kOpenReadTimeoutMs);
    return 1;
}

uint32_t CHid::ReadHid(uint8_t* dest, uint32_t n) {
    if (m_hRead == kNoHandle) {
        return kReadNoHandle;
    }
    uint8_t report[kHidReportSize] = {};
    const uint32_t result = m_system.ReadReport(m_hRead, report, m_nReadTimeout);
    if (result == kReadOk && n > 0 && dest != nullptr) {
        std::memcpy(dest, report + 1, std::min<uint32_t>(n, kHidReportSize - 1));
    }
    return result;
}

int CHid::WriteHid(const uint8_t* src, uint32_t n) {
    // The shared report changes even when nothing can be written; bytes past n keep
    // what earlier writes left there and go out again.
    g_hidOutReport[0] = 0;
    const uint32_t count = std::min<uint32_t>(n, kHidReportSize - 1);
    if (count > 0 && src != nullptr) {
        std::memcpy(g_hidOutReport + 1, src, count);
    }
    if (m_hWrite == kNoHandle) {
        return 0;
    }
    return m_system.WriteReport(m_hWrite, g_hidOutReport);
}

}  // namespace brivon
