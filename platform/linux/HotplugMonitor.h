// Where HID arrival and removal notices come from on Linux. The hidapi HID system starts
// a monitor when the dialog registers for notices and stops it when it unregisters.
#pragma once

namespace brivon {
class IDialogWindow;
}

namespace brivon::linuxhid {

class IHotplugMonitor {
  public:
    virtual ~IHotplugMonitor() = default;
    // Starts delivering notices to window->PostDeviceChange. false = the system refused.
    virtual bool Start(IDialogWindow* window) = 0;
    virtual void Stop() = 0;
};

}  // namespace brivon::linuxhid
