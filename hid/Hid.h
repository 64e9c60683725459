// CHid: the only path between the tool and the gamepad. Finds a supported device,
// opens it with a write handle and a read handle, writes and reads 65-byte reports.
#pragma once

#include <cstdint>
#include <string>

#include "ports/HidSystem.h"

namespace brivon {

class IDialogWindow;

struct SupportedDevice {
    uint16_t vendorId;
    uint16_t productId;
    bool flashCommand;  // false = packet device
};

// The supported devices, in the order they are tested.
inline constexpr SupportedDevice kSupportedDevices[] = {
    {0x0483, 0x5750, false},
    {0x3A7E, 0x5750, false},
    {0x3A7E, 0x3208, true},
};

// Returns the table row for a vendor/product pair, or nullptr when it is not supported.
const SupportedDevice* FindSupportedDevice(uint16_t vendorId, uint16_t productId);

// The output report shared by every write: report id 0, then the payload. Bytes that a
// write does not cover keep what earlier writes left there.
extern uint8_t g_hidOutReport[kHidReportSize];

inline constexpr uint32_t kOpenReadTimeoutMs = 200;
inline constexpr uint32_t kTransferReadTimeoutMs = 10;

class CHid {
  public:
    explicit CHid(IHidSystem& system);
    virtual ~CHid();
    CHid(const CHid&) = delete;
    CHid& operator=(const CHid&) = delete;

    // 1 = found: the device is open and its probe handle is in outHandle (the caller closes it).
    int FindDevice(HidHandle& outHandle);
    // 1 = a supported device is present. Registers for notices once, after the first search.
    int DetectDevice();
    int RegisterNotification();
    // 1 = both handles open (read time-out then 200 ms); 0 = failure.
    int Open();
    void SetReadTimeout(uint32_t ms) { m_nReadTimeout = ms; }
    // 0 = a report arrived and its first n payload bytes are in dest; 258 time-out; 128 no read
    // handle; another code = the read failed.
    uint32_t ReadHid(uint8_t* dest, uint32_t n);
    // Non-zero = written, 0 = not written. Stages the bytes in g_hidOutReport first.
    int WriteHid(const uint8_t* src, uint32_t n);

    IDialogWindow* m_hNotifyWnd = nullptr;
    int m_bDeviceFound = 0;
    HidHandle m_hWrite = kNoHandle;
    HidHandle m_hRead = kNoHandle;
    std::string m_DevicePath;
    uint32_t m_nReadTimeout = kTransferReadTimeoutMs;
    int m_bNotifyRegistered = 0;
    int m_hDevNotify = 0;  // 1 while a registration is held

    IHidSystem& System() { return m_system; }

  private:
    IHidSystem& m_system;
};

}  // namespace brivon
