// HID hot-plug on Linux: a libudev monitor on the hidraw subsystem, its socket watched
// from the Qt event loop of the thread that starts it. Each hidraw node that appears or
// leaves becomes an arrival or removal notice, as the Windows notices would be.
#pragma once

#include <memory>

#include "platform/linux/HotplugMonitor.h"

class QSocketNotifier;
struct udev;
struct udev_monitor;

namespace brivon::linuxhid {

class UdevHotplugMonitor final : public IHotplugMonitor {
  public:
    UdevHotplugMonitor();
    ~UdevHotplugMonitor() override;
    UdevHotplugMonitor(const UdevHotplugMonitor&) = delete;
    UdevHotplugMonitor& operator=(const UdevHotplugMonitor&) = delete;

    bool Start(IDeviceChangeSink* sink) override;
    void Stop() override;

  private:
    void OnReadable();

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    IDeviceChangeSink* m_sink = nullptr;
};

}  // namespace brivon::linuxhid
