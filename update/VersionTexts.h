// The texts that put version figures around the product's texts: the window title with the
// device's version and the version confirmation. Every front end shows them the same way.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/FirmwareSection.h"

namespace brivon {

// The window title that shows a device version word: `title` followed directly by
// "(GamePad V3.10 beta2)" or "(GamePad V3.00)". Not for 0xFFFFFFFF, which has no figures.
std::string DeviceVersionTitle(const std::string& title, uint32_t word);

// The version confirmation: `newFirmware` and the file's version, `currentIs` and the device's,
// each with its beta number when it has one, and a line feed. A device version that was never
// read, or a device without valid firmware, has no figures worth showing: only the file's version
// is named then.
std::string ConfirmationText(const std::string& newFirmware, const std::string& currentIs,
                             const FirmwareSectionHeader& file, uint32_t deviceVersion);

}  // namespace brivon
