// The HID system of Windows: HID class interfaces listed with SetupAPI, devices opened
// with CreateFileW, reports read and written with overlapped I/O and a time-out, and arrival and
// removal notices registered for the dialog's window.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ports/HeldLocks.h"
#include "ports/HidSystem.h"

struct HWND__;

namespace brivon::win32 {

// Windows delivers device arrival and removal notices to a window: a sink registered with the
// Win32 HID system must also be one of these, naming the window that takes them (the dialog's
// own, or the command-line tool's message-only window).
class INotificationWindow {
  public:
    virtual ~INotificationWindow() = default;
    virtual HWND__* NotificationWindow() const = 0;
};

// How often the path of one interface is fetched before the interface is skipped: the
// first fetch with the buffer sized for an earlier interface, then fresh size queries.
inline constexpr int kPathFetchAttempts = 3;

// The size Windows gives the device interface filter record on every target.
inline constexpr uint32_t kInterfaceFilterSize = 32;

// How an overlapped transfer ended, in the system's codes: done, cancelled at its time-out
// (WAIT_TIMEOUT), no handle, or the system's error code. The HID system gives them to the rest of
// the tool as ReadResult (ReadResultOf).
inline constexpr uint32_t kReadOk = 0;
inline constexpr uint32_t kReadTimeout = 258;      // WAIT_TIMEOUT
inline constexpr uint32_t kReadNoHandle = 128;     // no read handle
inline constexpr uint32_t kReadDeviceGone = 1167;  // ERROR_DEVICE_NOT_CONNECTED
inline constexpr uint32_t kReadFailed = 31;        // ERROR_GEN_FAILURE
ReadResult ReadResultOf(uint32_t code);

// How long one output report may take to be accepted. A gamepad that stops taking reports
// (hung, or a driver that never completes the write) would otherwise hold the update, and
// the window that waits for it, for ever.
inline constexpr uint32_t kWriteTimeoutMs = 3000;

// One overlapped write of a 65-byte report to `handle` (opened with FILE_FLAG_OVERLAPPED),
// waiting at most timeoutMs. A write still pending then is cancelled and retired before the
// call returns, and counts as not written. 1 = written, 0 = not written.
int WriteReportOverlapped(void* handle, const uint8_t* report, uint32_t timeoutMs);

// The name of the mutex that stands for the lock on the interface at `path`: in the session's
// (Local\\) namespace, derived from the path without its case (Windows compares device paths
// so), since a mutex name cannot hold the path's backslashes.
std::wstring DeviceLockName(const std::string& path);

class CWin32HidSystem final : public IHidSystem {
  public:
    // `writeTimeoutMs`: the bound of each output report's write.
    explicit CWin32HidSystem(uint32_t writeTimeoutMs = kWriteTimeoutMs);
    ~CWin32HidSystem() override;
    CWin32HidSystem(const CWin32HidSystem&) = delete;
    CWin32HidSystem& operator=(const CWin32HidSystem&) = delete;

    std::vector<std::string> ListInterfaces() override;
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    bool GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override;
    // The ids the interface's path carries, as SetupAPI listed it (InterfacePath.h).
    bool GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    // Reads through the one overlapped read kept pending on the handle across calls, as the HID
    // class driver expects of a reader: a read that times out stays pending for the next call
    // (nothing is cancelled), and a zero time-out (a drain) only looks at it, so nothing queued
    // costs no request to the driver. The next read starts as soon as one has completed. Close
    // cancels a read still pending and waits until the system has retired it.
    ReadResult ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    bool WriteReport(HidHandle handle, const uint8_t* report) override;
    // `sink` must also be an INotificationWindow with its window made; any other sink is refused.
    bool RegisterNotification(IDeviceChangeSink* sink) override;
    void UnregisterNotification() override;
    // One updater per pad: a named mutex per device path, held by existing. The updater that
    // creates it holds the lock; one that finds it already there is told the pad is busy. The
    // mutex is never waited on, so the lock does not belong to a thread: the update's worker
    // may release what the window's thread took.
    bool LockDevice(const std::string& path, std::string* holder) override;
    void UnlockDevice(const std::string& path) override;

  private:
    struct PendingRead;  // one read handle's read, its buffer and its completion record
    std::shared_ptr<PendingRead> PendingReadOf(HidHandle handle);
    // ReadReport's read, in the system's codes (kReadOk, kReadTimeout, a system error).
    uint32_t ReadThroughPendingRead(HidHandle handle, uint8_t* report, uint32_t timeoutMs);

    uint32_t m_writeTimeoutMs;
    std::mutex m_readsMutex;
    std::map<HidHandle, std::shared_ptr<PendingRead>> m_reads;
    CHeldLocks<void*> m_locks;  // path -> the mutex handle that holds its lock
    void* m_hDevNotify = nullptr;
};

}  // namespace brivon::win32
