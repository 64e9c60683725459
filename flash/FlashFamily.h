// The flash-command family (direct memory commands): its family object, whose bootloader is
// CFlashBootloader (flash/FlashBootloader.h).
#pragma once

#include "family/DeviceFamily.h"

namespace brivon {

const IDeviceFamily& FlashFamily();

}  // namespace brivon
