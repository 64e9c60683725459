// The HID port on Linux: hidapi's hidraw library lists the interfaces, opens them and
// moves the reports; a hot-plug monitor delivers the arrival and removal notices.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/linux/HotplugMonitor.h"
#include "ports/HeldLocks.h"
#include "ports/HidSystem.h"

struct hid_device_;

namespace brivon::linuxhid {

class HidapiHidSystem final : public IHidSystem {
  public:
    // `monitor` may be null: then registration for notices is refused.
    explicit HidapiHidSystem(std::unique_ptr<IHotplugMonitor> monitor);
    ~HidapiHidSystem() override;
    HidapiHidSystem(const HidapiHidSystem&) = delete;
    HidapiHidSystem& operator=(const HidapiHidSystem&) = delete;

    std::vector<std::string> ListInterfaces() override;
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override;
    bool GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    bool WriteReport(HidHandle handle, const uint8_t* report) override;
    bool RegisterNotification(IDeviceChangeSink* sink) override;
    void UnregisterNotification() override;
    // flock(LOCK_EX | LOCK_NB) on the hidraw node, on a descriptor of its own held until the
    // unlock: advisory, so it binds every copy of this tool (dialog or command line, any process)
    // and nothing else. A node that cannot be opened for the lock is not locked here; opening it
    // for the update then says why.
    bool LockDevice(const std::string& path, std::string* holder) override;
    void UnlockDevice(const std::string& path) override;

  private:
    struct OpenInterface {
        hid_device_* device = nullptr;
        std::string path;
    };
    hid_device_* DeviceOf(HidHandle handle, std::string* path = nullptr);

    std::unique_ptr<IHotplugMonitor> m_monitor;
    bool m_initialised = false;
    std::mutex m_mutex;
    // hidapi keeps its last error in one process-wide string that every listing and every open
    // frees and replaces: those calls (several pads' at once) and the reading of that error take
    // turns.
    std::mutex m_hidapiMutex;
    std::map<HidHandle, OpenInterface> m_open;
    HidHandle m_nextHandle = 1;
    CHeldLocks<int> m_locks;  // path -> the descriptor that holds its lock
    // Vendor and product id of every interface of the last listing, so that an interface that
    // cannot be opened can still be recognised as a gamepad and its failure reported.
    std::map<std::string, std::pair<uint16_t, uint16_t>> m_listed;
};

}  // namespace brivon::linuxhid
