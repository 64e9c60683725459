// The packet family (message-driven bootloader): its family object, whose bootloader is
// CPacketBootloader (packet/PacketBootloader.h).
#pragma once

#include "family/DeviceFamily.h"

namespace brivon {

const IDeviceFamily& PacketFamily();

}  // namespace brivon
