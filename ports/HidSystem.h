// The platform's HID system: the one path to devices. Implemented over hidapi and
// libudev (Linux), over HID/SetupAPI (Windows), and by the simulated HID system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivon {

// Receives the HID system's device-change notices (arrival, removal, list changed). Called from
// whichever thread the HID system notices a change on; the receiver queues the notice for its
// own thread and returns.
class IDeviceChangeSink {
  public:
    virtual ~IDeviceChangeSink() = default;
    virtual void PostDeviceChange(uint32_t eventType) = 0;
};

using HidHandle = intptr_t;
inline constexpr HidHandle kNoHandle = -1;

// Size of every report in both directions: report id 0 followed by 64 payload bytes.
inline constexpr size_t kHidReportSize = 65;

// Device-change notice types delivered to the window (the Windows values).
inline constexpr uint32_t DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// How a report read ended.
enum class ReadResult {
    Ok,          // a report arrived
    Timeout,     // none came in time
    NoHandle,    // there is no read handle
    DeviceGone,  // the device is no longer there
    Failed,      // the read failed (an I/O error)
};
inline constexpr ReadResult kReadOk = ReadResult::Ok;
inline constexpr ReadResult kReadTimeout = ReadResult::Timeout;
inline constexpr ReadResult kReadNoHandle = ReadResult::NoHandle;
inline constexpr ReadResult kReadDeviceGone = ReadResult::DeviceGone;
inline constexpr ReadResult kReadFailed = ReadResult::Failed;

// The code a trace line gives a read's result by, the one the tool's trace lines have always
// shown: 0, 258 (a time-out), 128 (no read handle), 1167 (the device gone), 31 (failed).
inline constexpr uint32_t ReadResultCode(ReadResult result) {
    switch (result) {
        case ReadResult::Ok:
            return 0;
        case ReadResult::Timeout:
            return 258;
        case ReadResult::NoHandle:
            return 128;
        case ReadResult::DeviceGone:
            return 1167;
        case ReadResult::Failed:
            return 31;
    }
    return 31;
}

enum class HidAccess {
    Probe,      // read and write, only to read the attributes
    Write,      // output reports, synchronous
    Read,       // input reports, read with a time-out
    ReadWrite,  // both, on one handle: the exchange of an update or a version read
};

class IHidSystem {
  public:
    virtual ~IHidSystem() = default;

    // The paths of the HID interfaces present now, in the system's order. Never fails; empty when none.
    virtual std::vector<std::string> ListInterfaces() = 0;

    // Opens an interface. kNoHandle on failure; then `error` (if given) names the reason.
    virtual HidHandle Open(const std::string& path, HidAccess access, std::string* error) = 0;
    virtual void Close(HidHandle handle) = 0;

    // Vendor and product id of an open interface; false when they cannot be read.
    virtual bool GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) = 0;

    // Vendor and product id of an interface of the last listing as the system listed it, without
    // opening it: an interface of another device need not be opened to be passed over, and a
    // gamepad that cannot be opened (no permission) can still be named, with the fix. false: not
    // known (the default for systems whose listing carries no ids).
    virtual bool GetListedAttributes(const std::string& /*path*/, uint16_t& /*vendorId*/,
                                     uint16_t& /*productId*/) {
        return false;
    }

    // Waits at most timeoutMs for one input report and puts all 65 bytes in `report`.
    // Ok = a report arrived; Timeout = none in time (`report` untouched, then and later: a system
    // that keeps its read pending for the next call keeps what that read takes); any other result
    // = the read failed (device gone, I/O error), `report` untouched.
    virtual ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) = 0;

    // Writes one whole 65-byte output report; blocks until the system has taken it. Whether it
    // was written.
    virtual bool WriteReport(HidHandle handle, const uint8_t* report) = 0;

    // One updater per pad: an advisory lock on the interface at `path`, held from the moment an
    // update opens the pad until the update ends, so a second updater (another window, another
    // process) is told the pad is busy instead of interleaving its reports with the first one's.
    // true = held now (or the system has no such lock); false = another updater holds it, and `holder`
    // (if given) says what the system knows of it. Released with UnlockDevice.
    virtual bool LockDevice(const std::string& /*path*/, std::string* /*holder*/) { return true; }
    virtual void UnlockDevice(const std::string& /*path*/) {}

    // Asks for HID arrival and removal notices, delivered to sink->PostDeviceChange. Whether they
    // were registered (refused also for a null sink).
    virtual bool RegisterNotification(IDeviceChangeSink* sink) = 0;
    virtual void UnregisterNotification() = 0;
};

}  // namespace brivon
