#include "packet/PacketFamily.h"

#include "packet/PacketBootloader.h"
#include "packet/PacketProtocol.h"

namespace brivon {

const IDeviceFamily& PacketFamily() {
    static const CDeviceFamilyOf<CPacketBootloader> family("packet", IsPacketRequest);
    return family;
}

}  // namespace brivon
