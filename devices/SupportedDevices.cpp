#include "devices/SupportedDevices.h"

#include "family/DeviceFamily.h"
#include "flash/FlashFamily.h"
#include "packet/PacketFamily.h"

namespace brivon {

const CDeviceTable& SupportedDevices() {
    // 0483:5750 is a generic pair that unrelated devices carry too; the packet family sends such
    // a device nothing but the version query until it has answered as a gamepad.
    static const CDeviceTable table({
        {0x0483, 0x5750, &PacketFamily()},
        {0x3A7E, 0x5750, &PacketFamily()},
        {0x3A7E, 0x3208, &FlashFamily()},
    });
    return table;
}

const IDeviceFamily* FindFamily(const CDeviceTable& table, std::string_view name) {
    for (const IDeviceFamily* family : table.Families()) {
        if (name == family->Name()) return family;
    }
    return nullptr;
}

}  // namespace brivon
