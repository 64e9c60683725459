// Where HID arrival and removal notices come from on Linux. The hidapi HID system starts
// a monitor when the dialog registers for notices and stops it when it unregisters.
#pragma once

#include "ports/HidSystem.h"

namespace brivon::linuxhid {

class IHotplugMonitor {
  public:
    virtual ~IHotplugMonitor() = default;
    // Starts delivering notices to sink->PostDeviceChange. false = the system refused.
    virtual bool Start(IDeviceChangeSink* sink) = 0;
    virtual void Stop() = 0;
};

}  // namespace brivon::linuxhid
