// CHid: the report channel between the tool and one gamepad. It finds a supported device among
// the HID interfaces, opens it with a write handle and a read handle, and writes and reads
// 65-byte reports (report id 0 and 64 payload bytes) with a read time-out. Each channel owns
// all of its state, the output report included, so channels to two gamepads share nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports/HidSystem.h"

namespace brivon {

// The two bootloader families, each with its own protocol over the same reports.
enum class DeviceFamily {
    Packet,  // message-driven bootloader (product id 0x5750)
    Flash,   // direct memory commands (product id 0x3208)
};

// "packet" or "flash".
const char* FamilyName(DeviceFamily family);

struct SupportedDevice {
    uint16_t vendorId;
    uint16_t productId;
    DeviceFamily family;
};

// The supported devices, in the order they are tested.
inline constexpr SupportedDevice kSupportedDevices[] = {
    {0x0483, 0x5750, DeviceFamily::Packet},
    {0x3A7E, 0x5750, DeviceFamily::Packet},
    {0x3A7E, 0x3208, DeviceFamily::Flash},
};

// Returns the table row for a vendor/product pair, or nullptr when it is not supported.
const SupportedDevice* FindSupportedDevice(uint16_t vendorId, uint16_t productId);

// A supported gamepad found among the HID interfaces.
struct FoundDevice {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    DeviceFamily family = DeviceFamily::Packet;
    bool openable = true;  // false: listed, but the system refused to open it
    std::string reason;    // why it cannot be opened (as the system says)
};

// Every supported gamepad present now, in the system's order, those that cannot be opened
// included (named by the ids the system listed them with, and the reason).
std::vector<FoundDevice> ScanSupportedDevices(IHidSystem& system);

inline constexpr uint32_t kOpenReadTimeoutMs = 200;
inline constexpr uint32_t kTransferReadTimeoutMs = 10;

class CHid {
  public:
    explicit CHid(IHidSystem& system);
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
    // 1 = a supported device is present. Registers for notices once, after the first search.
    int DetectDevice();
    int RegisterNotification();
    // 1 = both handles open (read time-out then 200 ms); 0 = failure.
    int Open();
    void SetReadTimeout(uint32_t ms) { m_nReadTimeout = ms; }
    // 0 = a report arrived and its first n payload bytes are in dest; 258 time-out; 128 no read
    // handle; another code = the read failed.
    uint32_t ReadHid(uint8_t* dest, uint32_t n);
    // Non-zero = written, 0 = not written. Stages the bytes in the output report first.
    int WriteHid(const uint8_t* src, uint32_t n);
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

    IDeviceChangeSink* m_hNotifyWnd = nullptr;
    int m_bDeviceFound = 0;
    HidHandle m_hWrite = kNoHandle;
    HidHandle m_hRead = kNoHandle;
    std::string m_DevicePath;
    uint32_t m_nReadTimeout = kTransferReadTimeoutMs;
    int m_bNotifyRegistered = 0;
    int m_hDevNotify = 0;  // 1 while a registration is held

    IHidSystem& System() { return m_system; }

    // A stop asked for while an update runs (the user interrupted it): the protocols look at it
    // only between two exchanges, so an exchange that has begun runs to its end and the pad is
    // never left in the middle of one. Safe to set from any thread.
    void RequestStop(bool stop = true) { m_stopRequested.store(stop); }
    bool StopRequested() const { return m_stopRequested.load(); }

  private:
    std::atomic<bool> m_stopRequested{false};
    IHidSystem& m_system;
    std::string m_pathFilter;
    FoundDevice m_device;
    uint8_t m_outReport[kHidReportSize] = {};
};

}  // namespace brivon
