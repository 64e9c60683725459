/*
 * Finds supported gamepads among the HID interfaces and exchanges fixed-size reports with one of
 * them. A search probes the interfaces, matches their ids against the device table and remembers
 * the path of the first match. Open then turns that path into separate write and read handles,
 * which the report calls use, so a search has to succeed before Open has a device to open. Probe
 * handles serve only to read ids and are not used for reports.
 */
#include "hid/Hid.h"

#include <algorithm>
#include <cstring>

#include "common/Trace.h"

namespace brivon {
namespace {

// The supported-device row of an open interface, or nullptr (unsupported, or ids unreadable).
const SupportedDevice* RowOf(IHidSystem& system, HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    if (system.GetAttributes(handle, vendorId, productId) == 0) {
        return nullptr;
    }
    return FindSupportedDevice(vendorId, productId);
}

}  // namespace

const char* FamilyName(DeviceFamily family) {
    return family == DeviceFamily::Flash ? "flash" : "packet";
}

const SupportedDevice* FindSupportedDevice(uint16_t vendorId, uint16_t productId) {
    // Both ids have to match the same row: 0x0483 with 0x3208 gives nullptr, because that product
    // id is listed only under 0x3A7E. The returned row lies in a constant table, so it stays valid
    // and is not freed.
    for (const SupportedDevice& row : kSupportedDevices) {
        if (row.vendorId == vendorId && row.productId == productId) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<FoundDevice> ScanSupportedDevices(IHidSystem& system) {
    std::vector<FoundDevice> found;
    for (const std::string& path : system.ListInterfaces()) {
        FoundDevice dev;
        dev.path = path;
        std::string reason;
        const SupportedDevice* row = nullptr;
        const HidHandle handle = system.Open(path, HidAccess::Probe, &reason);
        if (handle != kNoHandle) {
            row = RowOf(system, handle, dev.vendorId, dev.productId);
            system.Close(handle);
        } else if (system.GetListedAttributes(path, dev.vendorId, dev.productId) != 0) {
            // The open was refused, so the ids come from the system's listing and the pad is still
            // reported. When neither source gives ids, row stays null and the interface is left
            // out.
            row = FindSupportedDevice(dev.vendorId, dev.productId);
            dev.openable = false;
            dev.reason = reason.empty() ? "cannot be opened" : reason;
        }
        if (row != nullptr) {
            dev.family = row->family;
            found.push_back(dev);
        }
    }
    return found;
}

CHid::CHid(IHidSystem& system) : m_system(system) {}

CHid::~CHid() {
    if (m_hDevNotify != 0) {
        m_system.UnregisterNotification();
        m_hDevNotify = 0;
    }
    // Each handle is tested by itself, since a failed Open can leave the write handle open without
    // a read handle.
    if (m_hWrite != kNoHandle) {
        m_system.Close(m_hWrite);
    }
    if (m_hRead != kNoHandle) {
        m_system.Close(m_hRead);
    }
}

std::optional<FoundDevice> CHid::FindDevice(HidHandle& outHandle) {
    // The first supported interface in the system's order wins.
    for (const std::string& path : m_system.ListInterfaces()) {
        if (!m_pathFilter.empty() && path != m_pathFilter) {
            continue;
        }
        const HidHandle handle = m_system.Open(path, HidAccess::Probe, nullptr);
        // Unlike the scan, a search passes over an interface it cannot open, so a pad listed as
        // not openable is never found here.
        if (handle == kNoHandle) {
            continue;
        }
        FoundDevice dev;
        const SupportedDevice* row = RowOf(m_system, handle, dev.vendorId, dev.productId);
        if (row == nullptr) {
            m_system.Close(handle);
            continue;
        }
        dev.path = path;
        dev.family = row->family;
        // Written only on a match, together with m_device, so the path Open uses and the device
        // reported stay in step.
        m_DevicePath = path;
        m_device = dev;
        Trace("m_DevicePath:%s\n", m_DevicePath.c_str());
        outHandle = handle;
        return dev;
    }
    return std::nullopt;
}

int CHid::DetectDevice() {
    HidHandle handle = kNoHandle;
    const bool found = FindDevice(handle).has_value();
    if (m_bNotifyRegistered == 0) {
        RegisterNotification();
        m_bNotifyRegistered = 1;  // attempted once in the channel's life, whatever the result
    }
    if (found) {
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
    // Cleared before the write handle is opened: if that open fails, the early return must not
    // leave a closed handle here to be read from or closed again.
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
        // Byte 0 is the report id, so the copy starts at byte 1 and stops at 64 bytes even for a
        // larger n. On any other result dest keeps its old contents.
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

int CHid::WriteHid(const uint8_t* src, uint32_t n) {
    // The output report changes even when nothing can be written; bytes past n keep what
    // earlier writes left there and go out again.
    m_outReport[0] = 0;
    // With n = 6, bytes 1 to 6 of the output report are replaced and 7 to 64 stay; an n above 64
    // is cut to 64.
    const uint32_t count = std::min<uint32_t>(n, kHidReportSize - 1);
    if (count > 0 && src != nullptr) {
        std::memcpy(m_outReport + 1, src, count);
    }
    if (m_hWrite == kNoHandle) {
        return 0;
    }
    return m_system.WriteReport(m_hWrite, m_outReport);
}

}  // namespace brivon
