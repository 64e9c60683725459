// What the path of a HID interface says of its device, as SetupAPI lists it: a USB HID interface's
// path carries its vendor and product id ("\\?\hid#vid_3a7e&pid_3208#..."), so the listing names
// a device without opening it.
#pragma once

#include <cstdint>
#include <string>

namespace brivon::win32 {

// The vendor and product id in `path`: "vid_" and four hexadecimal digits, "&pid_" and four more
// (in either case). false when the path does not carry them so (a Bluetooth interface, another
// bus): then only the device itself tells.
bool IdsFromInterfacePath(const std::string& path, uint16_t& vendorId, uint16_t& productId);

}  // namespace brivon::win32
