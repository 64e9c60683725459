#include "packet/PacketFamily.h"

#include "packet/PacketBootloader.h"

namespace brivon {

const IDeviceFamily& PacketFamily() {
    static const CDeviceFamilyOf<CPacketBootloader> family("packet");
    return family;
}

}  // namespace brivon
