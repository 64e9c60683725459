// The udev monitor for --wait, without an event loop: the tool polls the monitor's socket until
// an event comes or the time is up.
#include <libudev.h>
#include <poll.h>

#include <algorithm>

#include "cli/ArrivalWatch.h"
#include "common/Trace.h"

namespace brivon::cli {
namespace {

class UdevWatch final : public IArrivalWatch {
  public:
    UdevWatch(IClock& clock, udev* context, udev_monitor* monitor)
        : m_clock(clock), m_udev(context), m_monitor(monitor) {}
    ~UdevWatch() override {
        udev_monitor_unref(m_monitor);
        udev_unref(m_udev);
    }
    UdevWatch(const UdevWatch&) = delete;
    UdevWatch& operator=(const UdevWatch&) = delete;

    void WaitForChange(uint64_t deadlineUs) override {
        const uint64_t now = m_clock.NowUs();
        if (deadlineUs <= now) return;
        pollfd p{udev_monitor_get_fd(m_monitor), POLLIN, 0};
        const uint64_t ms = (deadlineUs - now + 999) / 1000;
        if (::poll(&p, 1, static_cast<int>(std::min<uint64_t>(ms, 60'000))) > 0) {
            // Every event waiting is taken; which one it was does not matter, the devices are
            // looked at again.
            while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
                const char* action = udev_device_get_action(device);
                const char* node = udev_device_get_devnode(device);
                Trace("udev: %s %s\n", action != nullptr ? action : "?", node != nullptr ? node : "?");
                udev_device_unref(device);
            }
        }
    }

  private:
    IClock& m_clock;
    udev* m_udev;
    udev_monitor* m_monitor;
};

}  // namespace

std::unique_ptr<IArrivalWatch> MakeSystemWatch(IHidSystem& /*hid*/, IClock& clock) {
    udev* context = udev_new();
    if (context == nullptr) return nullptr;
    // The "udev" source reports a node once its rules (and so its access rights) are applied.
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        Trace("udev: cannot monitor the hidraw subsystem; looking for the gamepad every 100 ms\n");
        if (monitor != nullptr) udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::make_unique<UdevWatch>(clock, context, monitor);
}

}  // namespace brivon::cli
