/*
 * Maps port handles to hidapi devices. Open stores each device with its path in m_open; reads,
 * writes and attribute queries find it there through DeviceOf, until Close removes it.
 * ListInterfaces fills m_listed, which GetListedAttributes answers from, so a listing has to come
 * first. m_mutex guards these two maps and m_hidapiMutex serialises listing and opening; no method
 * here holds both at once. LockDevice works on separate descriptors, independent of the open
 * handles.
 */
#include "platform/linux/HidapiHidSystem.h"

#include <fcntl.h>
#include <hidapi/hidapi.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "common/Trace.h"
#include "platform/linux/LinuxHidMapping.h"

namespace brivon::linuxhid {
namespace {

// Converts with the current C locale. A character that locale cannot express becomes '?', and null
// gives an empty string.
std::string Narrow(const wchar_t* text) {
    if (text == nullptr) return std::string();
    std::mbstate_t state{};
    const wchar_t* src = text;
    std::string out;
    char buf[16];
    while (*src != L'\0') {
        const size_t n = std::wcrtomb(buf, *src++, &state);
        if (n == static_cast<size_t>(-1)) {
            out.push_back('?');
            // After a failed conversion the shift state is unspecified, so it restarts before the
            // next character.
            state = std::mbstate_t{};
        } else {
            // wcrtomb writes no terminator; n alone says how many bytes of buf are valid.
            out.append(buf, n);
        }
    }
    return out;
}

}  // namespace

HidapiHidSystem::HidapiHidSystem(std::unique_ptr<IHotplugMonitor> monitor)
    : m_monitor(std::move(monitor)), m_locks([](int fd) { ::close(fd); }) {  // closing releases its lock
    m_initialised = hid_init() == 0;
    if (!m_initialised) {
        Trace("hidapi: initialisation failed: %s\n", Narrow(hid_error(nullptr)).c_str());
    }
}

HidapiHidSystem::~HidapiHidSystem() {
    // Stopping the monitor comes first, so that it is no longer running while the devices are
    // closed. hid_exit has to come after the last hid_close.
    UnregisterNotification();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_open) {
            hid_close(entry.second.device);
        }
        m_open.clear();
    }
    if (m_initialised) {
        hid_exit();
    }
}

std::vector<std::string> HidapiHidSystem::ListInterfaces() {
    if (!m_initialised) return {};
    std::vector<std::string> paths;
    std::map<std::string, std::pair<uint16_t, uint16_t>> listed;
    {
        const std::lock_guard<std::mutex> listing(m_hidapiMutex);
        // Zero for both ids matches every vendor and product.
        hid_device_info* all = hid_enumerate(0, 0);
        for (const hid_device_info* info = all; info != nullptr; info = info->next) {
            if (info->path == nullptr) continue;
            paths.emplace_back(info->path);
            // For a repeated path emplace keeps the ids listed first, while paths takes the
            // duplicate, which UniqueInOrder drops below.
            listed.emplace(info->path, std::make_pair(info->vendor_id, info->product_id));
        }
        hid_free_enumeration(all);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The whole map is replaced, so an interface that has left since the previous listing is no
    // longer found.
    m_listed = std::move(listed);
    return UniqueInOrder(paths);
}

HidHandle HidapiHidSystem::Open(const std::string& path, HidAccess /*access*/, std::string* error) {
    if (!m_initialised) {
        if (error != nullptr) *error = "hidapi is not initialised";
        return kNoHandle;
    }
    // hidraw nodes are opened for reading and writing whatever the access asked for: one
    // open file gives both, and the udev rule grants both.
    std::unique_lock<std::mutex> opening(m_hidapiMutex);
    // Cleared so that a value left by an earlier call is not taken for the reason of this failure.
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) {
        // The system's own reason ("Permission denied") where it gave one: hidapi's text repeats
        // the path, which every message about the gamepad names already.
        const int savedErrno = errno;
        // hidapi's error text is read and copied while m_hidapiMutex is still held, since another
        // open or listing would replace it.
        std::string reason = savedErrno != 0 ? std::strerror(savedErrno) : Narrow(hid_error(nullptr));
        opening.unlock();
        // Neither text explains a failed open.
        if (reason.empty() || reason == "Success") {
            reason = "unknown error";
        }
        // Only a gamepad is opened (the tool passes over the interfaces whose listed ids are not a
        // gamepad's): the usual cause is a missing udev rule, the node belongs to root.
        Trace("hidapi: cannot open gamepad %s: %s\n", path.c_str(), reason.c_str());
        if (error != nullptr) *error = reason;
        return kNoHandle;
    }
    opening.unlock();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Numbers count upwards and closing does not give them back, so a stale handle finds no entry
    // instead of a newer device.
    const HidHandle handle = m_nextHandle++;
    m_open.emplace(handle, OpenInterface{device, path});
    return handle;
}

void HidapiHidSystem::Close(HidHandle handle) {
    hid_device* device = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_open.find(handle);
        if (it == m_open.end()) return;
        device = it->second.device;
        // The entry goes before the device is closed, so a second Close of the same handle returns
        // early and the device is not closed twice. hid_close itself runs outside the lock.
        m_open.erase(it);
    }
    hid_close(device);
}

// Returns null for an unknown handle and then leaves path untouched. The mutex covers only the
// lookup, so a read waiting for its time-out does not block the other handles.
hid_device* HidapiHidSystem::DeviceOf(HidHandle handle, std::string* path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_open.find(handle);
    if (it == m_open.end()) return nullptr;
    if (path != nullptr) *path = it->second.path;
    return it->second.device;
}

bool HidapiHidSystem::GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    hid_device* device = DeviceOf(handle);
    if (device == nullptr) return false;
    const hid_device_info* info = hid_get_device_info(device);  // owned by the device
    if (info == nullptr) return false;
    vendorId = info->vendor_id;
    productId = info->product_id;
    return true;
}

bool HidapiHidSystem::GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_listed.find(path);
    if (it == m_listed.end()) return false;
    vendorId = it->second.first;
    productId = it->second.second;
    return true;
}

ReadResult HidapiHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    std::string path;
    hid_device* device = DeviceOf(handle, &path);
    if (device == nullptr) return kReadNoHandle;
    // One byte shorter than the port's report, whose first byte is the report id that hidapi does
    // not deliver here.
    uint8_t payload[kHidReportSize - 1];
    const int result = hid_read_timeout(device, payload, sizeof payload, HidapiTimeoutMs(timeoutMs));
    // No trace here: a protocol that keeps reading a gamepad that left would fill the output.
    const bool nodePresent = result >= 0 || ::access(path.c_str(), F_OK) == 0;
    // A result of -1 with the node gone gives kReadDeviceGone, with the node present kReadFailed.
    // On these and on a time-out the caller's buffer stays unchanged.
    const ReadResult code = ReadResultFromHidapi(result, nodePresent);
    if (code == kReadOk) {
        ReportFromHidapiPayload(payload, result, report);
    }
    return code;
}

bool HidapiHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    hid_device* device = DeviceOf(handle);
    if (device == nullptr) return false;
    // Report id 0 goes first: the kernel strips it for a device without numbered reports.
    return WriteResultFromHidapi(hid_write(device, report, kHidReportSize));
}

bool HidapiHidSystem::RegisterNotification(IDeviceChangeSink* sink) {
    if (m_monitor == nullptr || sink == nullptr) return false;
    return m_monitor->Start(sink);
}

void HidapiHidSystem::UnregisterNotification() {
    if (m_monitor != nullptr) {
        m_monitor->Stop();
    }
}

bool HidapiHidSystem::LockDevice(const std::string& path, std::string* holder) {
    using Attempt = CHeldLocks<int>::Attempt;
    using Outcome = CHeldLocks<int>::Outcome;
    return m_locks.Lock(path, holder, [](const std::string& node) {
        // Read access is enough for flock. O_CLOEXEC matters because a program started from this
        // process would otherwise inherit the descriptor and keep the lock alive.
        const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            Trace("hidapi: %s cannot be opened to lock it: %s\n", node.c_str(), std::strerror(errno));
            return Attempt{Outcome::Unavailable, -1};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Saved first because close may overwrite errno.
            const int error = errno;
            ::close(fd);
            // Another open file holds the lock: an expected answer, so it is not traced.
            if (error == EWOULDBLOCK) return Attempt{Outcome::Busy, -1};
            Trace("hidapi: %s cannot be locked: %s\n", node.c_str(), std::strerror(error));
            return Attempt{Outcome::Unavailable, -1};
        }
        // The descriptor stays open and passes to m_locks, because closing it would drop the lock.
        return Attempt{Outcome::Held, fd};
    });
}

void HidapiHidSystem::UnlockDevice(const std::string& path) {
    m_locks.Unlock(path);
}

}  // namespace brivon::linuxhid
