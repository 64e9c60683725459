// The product's device table: every vendor/product pair the tool updates, with its family, in
// the order the pairs are looked for. The one place a pair is added; the udev rule and the
// AppStream metainfo name the same pairs (a test compares them).
#pragma once

#include <string_view>

#include "hid/DeviceTable.h"

namespace brivon {

const CDeviceTable& SupportedDevices();

// The family of `table` listed with `name` ("flash", "packet"), or nullptr.
const IDeviceFamily* FindFamily(const CDeviceTable& table, std::string_view name);

}  // namespace brivon
