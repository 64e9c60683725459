/*
 * Matches HID interfaces against the table's rows by vendor and product id. Scan drops what
 * ListedAsOther rules out, then gives Find the ids read through a probe handle or, if opening
 * fails, the listed ones. Nothing is cached between calls.
 */
#include "hid/DeviceTable.h"

#include <algorithm>

namespace brivon {

// The result points into m_rows, so it must not outlive the table; if a pair occurs twice, the
// earlier row wins.
const SupportedDevice* CDeviceTable::Find(uint16_t vendorId, uint16_t productId) const {
    for (const SupportedDevice& row : m_rows) {
        if (row.vendorId == vendorId && row.productId == productId) {
            return &row;
        }
    }
    return nullptr;
}

std::vector<const IDeviceFamily*> CDeviceTable::Families() const {
    std::vector<const IDeviceFamily*> families;
    for (const SupportedDevice& row : m_rows) {
        // Families are compared by address, and this linear search keeps first-row order, which a
        // set of pointers would lose.
        if (std::find(families.begin(), families.end(), row.family) == families.end()) {
            families.push_back(row.family);
        }
    }
    return families;
}

std::vector<SupportedDevice> CDeviceTable::RowsOf(const IDeviceFamily& family) const {
    std::vector<SupportedDevice> rows;
    for (const SupportedDevice& row : m_rows) {
        if (row.family == &family) rows.push_back(row);
    }
    return rows;
}

bool CDeviceTable::ListedAsOther(IHidSystem& system, const std::string& path) const {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    // An interface listed without ids gives false, so Scan still opens it to learn them.
    return system.GetListedAttributes(path, vendorId, productId) && Find(vendorId, productId) == nullptr;
}

std::vector<FoundDevice> CDeviceTable::Scan(IHidSystem& system) const {
    std::vector<FoundDevice> found;
    for (const std::string& path : system.ListInterfaces()) {
        if (ListedAsOther(system, path)) {
            continue;  // the listing says what it is: another device, not opened
        }
        FoundDevice dev;
        dev.path = path;
        std::string reason;
        const SupportedDevice* row = nullptr;
        const HidHandle handle = system.Open(path, HidAccess::Probe, &reason);
        if (handle != kNoHandle) {
            if (system.GetAttributes(handle, dev.vendorId, dev.productId)) {
                row = Find(dev.vendorId, dev.productId);
            }
            // Closed whether or not a row matched, so a scan holds no handle afterwards.
            system.Close(handle);
        } else if (system.GetListedAttributes(path, dev.vendorId, dev.productId)) {
            row = Find(dev.vendorId, dev.productId);
            dev.openable = false;
            dev.reason = reason.empty() ? "cannot be opened" : reason;
        }
        // Still null when no ids could be read either way; such an interface is left out.
        if (row != nullptr) {
            dev.family = row->family;
            found.push_back(dev);
        }
    }
    return found;
}

}  // namespace brivon
