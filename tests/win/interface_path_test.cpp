// The ids a HID interface's path carries, as SetupAPI lists it: read without opening the device,
// so that the listing passes over other devices' interfaces unopened.
#include <gtest/gtest.h>

#include "platform/windows/InterfacePath.h"

namespace brivon::win32 {
namespace {

TEST(InterfacePath, UsbHidPathsCarryTheirIds) {
    struct Case {
        const char* path;
        bool carries;
        uint16_t vendorId;
        uint16_t productId;
    } const cases[] = {
        {R"(\\?\hid#vid_3a7e&pid_3208#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", true,
         0x3A7E, 0x3208},
        {R"(\\?\HID#VID_0483&PID_5750&MI_00#8&2f0e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})", true,
         0x0483, 0x5750},
        {R"(\\?\hid#{00001124-0000-1000-8000-00805f9b34fb}_vid&0002046d_pid&b012#9&1#{4d1e55b2})", false, 0,
         0},
        {R"(\\?\hid#vid_3a7&pid_3208#x)", false, 0, 0},
        {R"(\\?\hid#vid_3a7e&pid_32#)", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint16_t vendor = 0xFFFF;
        uint16_t product = 0xFFFF;
        EXPECT_EQ(IdsFromInterfacePath(c.path, vendor, product), c.carries);
        if (c.carries) {
            EXPECT_EQ(vendor, c.vendorId);
            EXPECT_EQ(product, c.productId);
        } else {
            EXPECT_EQ(vendor, 0xFFFF) << "nothing is set when the path does not carry them";
        }
    }
}

}  // namespace
}  // namespace brivon::win32
