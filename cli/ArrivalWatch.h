// --wait: how the tool learns that a gamepad may have arrived. On Linux the udev monitor says so
// (a plain poll() on its socket), on Windows the device notifications of the HID interface class
// (on a message-only window); the simulated HID system sends its arrival notices to a registered
// sink; where none of them is there, the tool looks again every 100 ms.
#pragma once

#include <cstdint>
#include <memory>

#include "ports/Clock.h"
#include "ports/HidSystem.h"

namespace brivon::cli {

class IArrivalWatch {
  public:
    virtual ~IArrivalWatch() = default;
    // Returns when a device may have arrived (or left), or at `deadlineUs` on the tool's clock,
    // whichever comes first; the caller then looks at the devices again.
    virtual void WaitForChange(uint64_t deadlineUs) = 0;
};

// Looks again after a short sleep on `clock`.
std::unique_ptr<IArrivalWatch> MakePollingWatch(IClock& clock);

// The HID system's own arrival notices (the simulated one). On a virtual clock, where time moves
// only as the tool waits, the wait moves it in short steps and lets the system deliver what is due.
std::unique_ptr<IArrivalWatch> MakeNoticeWatch(IHidSystem& hid, IClock& clock);

// The system's own notices of the machine's HID devices `hid` lists: the udev monitor of the
// hidraw subsystem (UdevArrivalWatch.cpp), or on Windows the HID class's device notifications
// (Win32ArrivalWatch.cpp). Null where the build has neither (NoUdevArrivalWatch.cpp) or the
// system refuses.
std::unique_ptr<IArrivalWatch> MakeSystemWatch(IHidSystem& hid, IClock& clock);

}  // namespace brivon::cli
