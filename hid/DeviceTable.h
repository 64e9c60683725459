// The table of supported devices: which vendor/product pair is which device family, in the order
// the pairs are looked for. The product has one (devices/SupportedDevices.h); a test may make
// another with a family of its own. The table knows a family only as the object that stands for
// it (family/DeviceFamily.h): finding a pad needs its ids, talking to it needs its family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ports/HidSystem.h"

namespace brivon {

class IDeviceFamily;

struct SupportedDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    const IDeviceFamily* family = nullptr;
};

// A supported gamepad found among the HID interfaces.
struct FoundDevice {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    const IDeviceFamily* family = nullptr;
    bool openable = true;  // false: listed, but the system refused to open it
    std::string reason;    // why it cannot be opened (as the system says)
};

class CDeviceTable {
  public:
    // The rows in the order they are tested; every row names its family.
    explicit CDeviceTable(std::vector<SupportedDevice> rows) : m_rows(std::move(rows)) {}

    const std::vector<SupportedDevice>& Rows() const { return m_rows; }
    // The row of a vendor/product pair, or nullptr when it is not supported.
    const SupportedDevice* Find(uint16_t vendorId, uint16_t productId) const;
    // Every family of the table once, in the order of its first row.
    std::vector<const IDeviceFamily*> Families() const;
    // The rows of one family, in the table's order.
    std::vector<SupportedDevice> RowsOf(const IDeviceFamily& family) const;

    // Every supported gamepad present now, in the system's order, those that cannot be opened
    // included (named by the ids the system listed them with, and the reason). An interface the
    // listing names with the ids of another device is not opened.
    std::vector<FoundDevice> Scan(IHidSystem& system) const;
    // The system listed the interface at `path` with ids that are not in the table.
    bool ListedAsOther(IHidSystem& system, const std::string& path) const;

  private:
    std::vector<SupportedDevice> m_rows;
};

}  // namespace brivon
