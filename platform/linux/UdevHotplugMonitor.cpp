#include "platform/linux/UdevHotplugMonitor.h"

#include <libudev.h>

#include <QSocketNotifier>

#include "common/Trace.h"
#include "platform/linux/LinuxHidMapping.h"

namespace brivon::linuxhid {

UdevHotplugMonitor::UdevHotplugMonitor() = default;

UdevHotplugMonitor::~UdevHotplugMonitor() {
    Stop();
}

bool UdevHotplugMonitor::Start(IDeviceChangeSink* sink) {
    Stop();
    m_udev = udev_new();
    if (m_udev == nullptr) {
        Trace("udev: no context, no hot-plug notices\n");
        return false;
    }
    // The "udev" source reports a node once its rules (and so its access rights) are applied;
    // the raw kernel source could announce a node the user cannot open yet.
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (m_monitor == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        Trace("udev: cannot monitor the hidraw subsystem, no hot-plug notices\n");
        Stop();
        return false;
    }
    const int fd = udev_monitor_get_fd(m_monitor);
    if (fd < 0) {
        Stop();
        return false;
    }
    m_sink = sink;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return true;
}

void UdevHotplugMonitor::Stop() {
    m_notifier.reset();
    m_sink = nullptr;
    if (m_monitor != nullptr) {
        udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
    if (m_udev != nullptr) {
        udev_unref(m_udev);
        m_udev = nullptr;
    }
}

void UdevHotplugMonitor::OnReadable() {
    // The monitor's socket is non-blocking: take every event that is waiting.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const uint32_t notice = NoticeFromUdevAction(udev_device_get_action(device));
        udev_device_unref(device);
        if (notice != 0 && m_sink != nullptr) {
            m_sink->PostDeviceChange(notice);
        }
    }
}

}  // namespace brivon::linuxhid
