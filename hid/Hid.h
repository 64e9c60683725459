// CHid: the report channel between the tool and one gamepad. It finds a supported device among
// the HID interfaces, opens it once for reading and writing, and writes and reads 65-byte reports
// (report id 0 and 64 payload bytes) with a read time-out. Each channel owns
// all of its state, the output report included, so channels to two gamepads share nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hid/DeviceTable.h"
#include "ports/HidSystem.h"

namespace brivon {

inline constexpr uint32_t kOpenReadTimeoutMs = 200;
inline constexpr uint32_t kTransferReadTimeoutMs = 10;

class CHid {
  public:
    // Finds devices by the rows of `devices`, which outlives the channel.
    CHid(IHidSystem& system, const CDeviceTable& devices);
    virtual ~CHid();
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // The first supported interface in the system's order, or nothing. When found, its probe
    // handle is in outHandle (the caller closes it) and the device is remembered as the last one
    // found; a search that finds nothing keeps the last one. With a path filter set, only the
    // interface at that path is considered.
    std::optional<FoundDevice> FindDevice(HidHandle& outHandle);
    // Limits every search to the interface at `path` (several pads present, one chosen); empty =
    // any supported interface.
    void SetPathFilter(const std::string& path) { m_pathFilter = path; }
    const std::string& PathFilter() const { return m_pathFilter; }
    // Whether a supported device is present. Registers for notices once, after the first search.
    bool DetectDevice();
    // Where the HID system's arrival and removal notices go once the channel registers for them.
    void SetNoticeSink(IDeviceChangeSink* sink) { m_hNotifyWnd = sink; }
    // The last search found a device.
    bool DeviceFound() const { return m_bDeviceFound; }
    // The registration for notices was tried (once in the channel's life), and whether it holds.
    bool NoticesAsked() const { return m_bNotifyRegistered; }
    bool NoticesRegistered() const { return m_bDevNotify; }

    // Opens the device found last, one handle for both directions: true = open (read time-out then
    // 200 ms); false = it cannot be opened (every write then fails, every read ends NoHandle).
    bool Open();
    // The interface the channel opens: the last device found (empty before the first one).
    const std::string& DevicePath() const { return m_DevicePath; }
    bool HasWriteHandle() const { return m_hWrite != kNoHandle; }
    void SetReadTimeout(uint32_t ms) { m_nReadTimeout = ms; }
    uint32_t ReadTimeout() const { return m_nReadTimeout; }
    // Ok = a report arrived and its first n payload bytes are in dest; Timeout; NoHandle; any
    // other result = the read failed.
    ReadResult ReadHid(uint8_t* dest, uint32_t n);
    // true = written. Stages the bytes in the output report first.
    bool WriteHid(const uint8_t* src, uint32_t n);
    // Reads off and drops the input reports already queued, without waiting for any (reads with
    // a zero time-out until none is there, at most kDrainLimit): an answer read afterwards came
    // after this call. Each dropped report's 64 payload bytes go to `dropped` when it is given (a
    // protocol that counts the answers still owed to it). How many were dropped.
    int DrainInput(const std::function<void(const uint8_t* payload)>& dropped = {});
    static constexpr int kDrainLimit = 64;

    // The device the last successful search found (empty path before the first one).
    const FoundDevice& Device() const { return m_device; }
    // The output report every write goes out from: report id 0, then the payload. Bytes that a
    // write does not cover keep what earlier writes left there.
    const uint8_t* OutReport() const { return m_outReport; }

    IHidSystem& System() { return m_system; }
    const CDeviceTable& Devices() const { return m_devices; }

  private:
    // Tests take handles away from a channel (tests/support/EngineParts.h).
    friend struct EngineParts;

    void RegisterNotification();
    void CloseHandles();

    IHidSystem& m_system;
    const CDeviceTable& m_devices;
    IDeviceChangeSink* m_hNotifyWnd = nullptr;
    bool m_bDeviceFound = false;
    HidHandle m_hWrite = kNoHandle;
    HidHandle m_hRead = kNoHandle;
    std::string m_DevicePath;
    uint32_t m_nReadTimeout = kTransferReadTimeoutMs;
    bool m_bNotifyRegistered = false;
    bool m_bDevNotify = false;  // while a registration is held
    std::string m_pathFilter;
    FoundDevice m_device;
    uint8_t m_outReport[kHidReportSize] = {};
};

}  // namespace brivon
