#include "platform/windows/Win32HidSystem.h"

#include <cstring>
#include <cwchar>

#include "platform/windows/InterfacePath.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::win32 {
namespace {

static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == kInterfaceFilterSize);

HANDLE ToHandle(HidHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
HidHandle FromHandle(HANDLE handle) {
    return reinterpret_cast<HidHandle>(handle);
}

std::string SystemErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? WideToUtf8(std::wstring(text, length)) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
        message.pop_back();
    }
    return "error " + std::to_string(code) + (message.empty() ? std::string() : ": " + message);
}

// A read that ended without a report: the system's code, unless that code could be taken
// for one of the channel's own results.
uint32_t FailureCode(DWORD code) {
    if (code == ERROR_SUCCESS || code == kReadTimeout || code == kReadNoHandle) return kReadFailed;
    return code;
}

// The path buffer of one listing: sized by the system's answer and reused for later
// interfaces as long as their paths fit.
class DetailBuffer {
  public:
    SP_DEVICE_INTERFACE_DETAIL_DATA_W* Get() {
        return m_storage.empty() ? nullptr
                                 : reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(m_storage.data());
    }
    DWORD Size() const { return m_size; }
    void Release() {
        m_storage.clear();
        m_size = 0;
    }
    // Asks the system how large the detail record of `data` is and makes a buffer of that size.
    bool Resize(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
        Release();
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return false;
        m_storage.assign((needed + sizeof(uint64_t) - 1) / sizeof(uint64_t), 0);  // aligned for the record
        m_size = needed;
        return true;
    }

  private:
    std::vector<uint64_t> m_storage;
    DWORD m_size = 0;
};

// The path of one interface, or false when it cannot be had within kPathFetchAttempts.
bool FetchPath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data, DetailBuffer& buffer, std::string& path) {
    for (int attempt = 0; attempt < kPathFetchAttempts; ++attempt) {
        if (buffer.Get() == nullptr && !buffer.Resize(set, data)) {
            continue;  // the size query failed: query again
        }
        SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = buffer.Get();
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, buffer.Size(), nullptr, nullptr)) {
            path = WideToUtf8(detail->DevicePath);
            return true;
        }
        buffer.Release();  // too small for this path, or stale: size it for this interface
    }
    return false;
}

// Waits up to timeoutMs for a transfer that WriteFile (result `started`) began with
// `overlapped`. One still pending then is cancelled, and the call returns only once the
// system has retired it, so the caller's buffer and completion record may go. kReadOk when the
// transfer completed (even just before the cancellation took hold), kReadTimeout when it was
// cancelled, any other value when it failed.
uint32_t AwaitTransfer(HANDLE handle, OVERLAPPED& overlapped, BOOL started, uint32_t timeoutMs) {
    if (!started && GetLastError() != ERROR_IO_PENDING) {
        return FailureCode(GetLastError());  // failed at once (device gone): nothing pending
    }
    DWORD ignored = 0;
    const DWORD wait = WaitForSingleObject(overlapped.hEvent, timeoutMs);
    if (wait == WAIT_OBJECT_0) {
        return GetOverlappedResult(handle, &overlapped, &ignored, FALSE) ? kReadOk
                                                                         : FailureCode(GetLastError());
    }
    const DWORD waitError = wait == WAIT_FAILED ? GetLastError() : ERROR_SUCCESS;
    CancelIoEx(handle, &overlapped);
    if (GetOverlappedResult(handle, &overlapped, &ignored, TRUE)) {
        return kReadOk;
    }
    return wait == WAIT_TIMEOUT ? kReadTimeout : FailureCode(waitError);
}

// The event of one overlapped transfer, closed with it.
class TransferEvent {
  public:
    TransferEvent() : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~TransferEvent() {
        if (m_event != nullptr) CloseHandle(m_event);
    }
    TransferEvent(const TransferEvent&) = delete;
    TransferEvent& operator=(const TransferEvent&) = delete;
    HANDLE Get() const { return m_event; }

  private:
    HANDLE m_event;
};

}  // namespace

ReadResult ReadResultOf(uint32_t code) {
    switch (code) {
        case kReadOk:
            return ReadResult::Ok;
        case kReadTimeout:
            return ReadResult::Timeout;
        case kReadNoHandle:
            return ReadResult::NoHandle;
        case kReadDeviceGone:
            return ReadResult::DeviceGone;
        default:
            return ReadResult::Failed;
    }
}

// The read kept pending on one read handle. The buffer and the completion record belong to the
// system until the read has ended, so they live here, not in a caller's frame.
struct CWin32HidSystem::PendingRead {
    std::mutex mutex;  // one reader at a time; Close waits for it
    TransferEvent event;
    OVERLAPPED overlapped{};
    uint8_t buffer[kHidReportSize] = {};
    bool pending = false;

    // Starts the read of the next report. kReadOk when it is under way (or has already
    // completed); a failure code when it failed at once (the device has gone), nothing pending.
    uint32_t Start(HANDLE handle) {
        std::memset(buffer, 0, sizeof buffer);
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.Get();
        if (!ReadFile(handle, buffer, static_cast<DWORD>(kHidReportSize), nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            return FailureCode(GetLastError());
        }
        pending = true;
        return kReadOk;
    }

    // Ends a pending read before its buffer or its handle goes: cancelled, then waited for until
    // the system has retired it (a report it took meanwhile is dropped with it).
    void Retire(HANDLE handle) {
        if (!pending) return;
        CancelIoEx(handle, &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
        pending = false;
    }
};

namespace {

// How often one call starts its read again after the system cancelled it (Windows cancels the
// reads a thread started when the thread ends: an update's worker, for one).
constexpr int kReadRestarts = 2;

}  // namespace

int WriteReportOverlapped(void* handle, const uint8_t* report, uint32_t timeoutMs) {
    TransferEvent event;
    if (event.Get() == nullptr) {
        return 0;
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.Get();
    const BOOL started = WriteFile(handle, report, static_cast<DWORD>(kHidReportSize), nullptr, &overlapped);
    return AwaitTransfer(handle, overlapped, started, timeoutMs) == kReadOk ? 1 : 0;
}

CWin32HidSystem::CWin32HidSystem(uint32_t writeTimeoutMs)
    : m_writeTimeoutMs(writeTimeoutMs),
      m_locks([](void* mutex) { CloseHandle(static_cast<HANDLE>(mutex)); }) {}

CWin32HidSystem::~CWin32HidSystem() {
    UnregisterNotification();
    // Handles left open keep no read whose buffer goes with this system.
    for (const auto& [handle, read] : m_reads) {
        std::lock_guard<std::mutex> lock(read->mutex);
        read->Retire(ToHandle(handle));
    }
}

std::vector<std::string> CWin32HidSystem::ListInterfaces() {
    std::vector<std::string> paths;
    GUID hidGuid;
    HidD_GetHidGuid(&hidGuid);
    HDEVINFO set = SetupDiGetClassDevsW(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) {
        return paths;
    }
    DetailBuffer buffer;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &hidGuid, index, &data)) {
            break;  // no interface at this index: the end of the list
        }
        std::string path;
        if (FetchPath(set, data, buffer, path)) {
            paths.push_back(path);
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

HidHandle CWin32HidSystem::Open(const std::string& path, HidAccess access, std::string* error) {
    // Overlapped in every direction: reads and writes each wait a bounded time.
    DWORD desired = GENERIC_READ | GENERIC_WRITE;
    if (access == HidAccess::Write) {
        desired = GENERIC_WRITE;
    } else if (access == HidAccess::Read) {
        desired = GENERIC_READ;
    }
    HANDLE handle = CreateFileW(Utf8ToWide(path).c_str(), desired, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = SystemErrorText(GetLastError());
        return kNoHandle;
    }
    return FromHandle(handle);
}

void CWin32HidSystem::Close(HidHandle handle) {
    if (handle == kNoHandle) return;
    std::shared_ptr<PendingRead> read;
    {
        std::lock_guard<std::mutex> lock(m_readsMutex);
        const auto it = m_reads.find(handle);
        if (it != m_reads.end()) {
            read = it->second;
            m_reads.erase(it);
        }
    }
    if (read != nullptr) {
        std::lock_guard<std::mutex> lock(read->mutex);
        read->Retire(ToHandle(handle));
    }
    CloseHandle(ToHandle(handle));
}

std::shared_ptr<CWin32HidSystem::PendingRead> CWin32HidSystem::PendingReadOf(HidHandle handle) {
    std::lock_guard<std::mutex> lock(m_readsMutex);
    std::shared_ptr<PendingRead>& read = m_reads[handle];
    if (read == nullptr) read = std::make_shared<PendingRead>();
    return read;
}

bool CWin32HidSystem::GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(ToHandle(handle), &attributes)) {
        return false;
    }
    vendorId = attributes.VendorID;
    productId = attributes.ProductID;
    return true;
}

bool CWin32HidSystem::GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    return IdsFromInterfacePath(path, vendorId, productId);
}

uint32_t CWin32HidSystem::ReadThroughPendingRead(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    const std::shared_ptr<PendingRead> read = PendingReadOf(handle);
    if (read->event.Get() == nullptr) {
        return kReadFailed;  // no event for the read: none can be waited for
    }
    std::lock_guard<std::mutex> lock(read->mutex);
    const HANDLE device = ToHandle(handle);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (int restarts = 0;; ++restarts) {
        if (!read->pending) {
            const uint32_t started = read->Start(device);
            if (started != kReadOk) return started;
        }
        const ULONGLONG now = GetTickCount64();
        const DWORD wait =
            WaitForSingleObject(read->event.Get(), now < deadline ? static_cast<DWORD>(deadline - now) : 0);
        if (wait == WAIT_TIMEOUT) {
            return kReadTimeout;  // the read stays pending: what it takes is the next call's
        }
        if (wait != WAIT_OBJECT_0) {
            const DWORD error = GetLastError();
            read->Retire(device);
            return FailureCode(error);
        }
        DWORD ignored = 0;
        const BOOL completed = GetOverlappedResult(device, &read->overlapped, &ignored, FALSE);
        const DWORD error = GetLastError();
        read->pending = false;
        if (completed) {
            std::memcpy(report, read->buffer, kHidReportSize);
            // The next read is under way at once: a drain after this call looks at it instead of
            // asking the driver. A read that cannot start is met by the next call.
            read->Start(device);
            return kReadOk;
        }
        if (error != ERROR_OPERATION_ABORTED || restarts == kReadRestarts) {
            return FailureCode(error);
        }
        // Cancelled by the system, not by this channel (the thread that started it has ended):
        // it took no report, and a new one waits out the rest of the time.
    }
}

ReadResult CWin32HidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    if (handle == kNoHandle) return ReadResult::NoHandle;
    return ReadResultOf(ReadThroughPendingRead(handle, report, timeoutMs));
}

bool CWin32HidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    if (handle == kNoHandle) return false;
    return WriteReportOverlapped(ToHandle(handle), report, m_writeTimeoutMs) != 0;
}

bool CWin32HidSystem::RegisterNotification(IDeviceChangeSink* sink) {
    // Windows delivers its notices to a window: only a sink that has one can take them.
    auto* window = dynamic_cast<INotificationWindow*>(sink);
    if (window == nullptr || window->NotificationWindow() == nullptr) {
        return false;
    }
    UnregisterNotification();
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_reserved = 0;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    filter.dbcc_name[0] = L'\0';
    m_hDevNotify =
        RegisterDeviceNotificationW(window->NotificationWindow(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    return m_hDevNotify != nullptr;
}

void CWin32HidSystem::UnregisterNotification() {
    if (m_hDevNotify != nullptr) {
        UnregisterDeviceNotification(m_hDevNotify);
        m_hDevNotify = nullptr;
    }
}

std::wstring DeviceLockName(const std::string& path) {
    // FNV-1a over the path in lower case: 64 bits name a device path well enough on one machine.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    wchar_t name[64];
    swprintf(name, sizeof name / sizeof name[0], L"Local\\BrivonUpdate-pad-%016llx",
             static_cast<unsigned long long>(hash));
    return name;
}

bool CWin32HidSystem::LockDevice(const std::string& path, std::string* holder) {
    using Attempt = CHeldLocks<void*>::Attempt;
    using Outcome = CHeldLocks<void*>::Outcome;
    return m_locks.Lock(path, holder, [](const std::string& pad) {
        SetLastError(ERROR_SUCCESS);
        HANDLE mutex = CreateMutexW(nullptr, FALSE, DeviceLockName(pad).c_str());
        const DWORD error = GetLastError();
        if (mutex == nullptr) {
            // ERROR_ACCESS_DENIED: the name is there, made by an updater of another user.
            return Attempt{error == ERROR_ACCESS_DENIED ? Outcome::Busy : Outcome::Unavailable, nullptr};
        }
        if (error == ERROR_ALREADY_EXISTS) {
            CloseHandle(mutex);
            return Attempt{Outcome::Busy, nullptr};
        }
        return Attempt{Outcome::Held, mutex};
    });
}

void CWin32HidSystem::UnlockDevice(const std::string& path) {
    m_locks.Unlock(path);
}

}  // namespace brivon::win32
