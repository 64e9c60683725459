/*
 * Queues the reports a device model answers with, each stamped with the time it falls due, and
 * hands them to a reader once the clock gets there. WriteReport feeds the model and stamps its
 * replies; ReadReport takes them from the front of the interface's queue, moving a virtual clock
 * forward or waiting on a real one. One mutex guards devices, handles and scheduled plug-ins;
 * device-change notices are collected under it and posted after its release. A handle keeps the
 * generation it was opened in, so an unplug kills it even if the interface comes back. Scheduled
 * plug-ins run on a timer thread in real time, and from ListInterfaces in virtual time.
 */
#include "sim/SimHidSystem.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "ports/HidSystem.h"
#include "sim/VirtualClock.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <time.h>
#endif

namespace brivon::sim {
namespace {

// On the real clock an answer's latency is played by the reading thread's timed wait. Linux lets a
// timed wait end up to the thread's timer slack late (50 µs by default), where a real device's
// report wakes its reader the moment it arrives. Once per reading thread, the slack is cut to the
// least, so that an answer is read when it is due and not up to 5 % of a 1 ms latency later.
void ReadWhenDue() {
#if defined(__linux__)
    thread_local bool tightened = false;
    if (!tightened) {
        // The slack is given in nanoseconds. 1 is the least that works, since 0 would put the
        // thread back on its default slack.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        tightened = true;
    }
#endif
}

// CPU time of the calling thread where the system tells it; elsewhere the wall time stands in
// (a thread that watches the clock uses the processor all along).
uint64_t ThreadCpuOrWallUs([[maybe_unused]] IClock& clock) {
#if defined(__linux__)
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
#else
    return clock.NowUs();
#endif
}

// Busy-waits, so the caller must not hold m_mutex: writers and Unplug would be shut out for the
// whole wait.
void WatchClockUntil(IClock& clock, uint64_t dueUs) {
    while (clock.NowUs() < dueUs) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

}  // namespace

// A failed cast leaves m_virtual null, which is the test for real time throughout. The timer
// thread starts in the body, not in the initializer list, because it uses members declared after
// m_timer.
SimHidSystem::SimHidSystem(IClock& clock) : m_clock(clock), m_virtual(dynamic_cast<VirtualClock*>(&clock)) {
    if (m_virtual == nullptr) {
        // Real time: a small timer carries out scheduled plug-ins when they fall due.
        m_timer = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            while (!m_stopping) {
                std::vector<uint32_t> notices;
                RunScheduledLocked(notices);
                if (!notices.empty()) {
                    // DeliverNotices takes m_mutex itself, so it must be released here. The
                    // schedule and m_stopping may change meanwhile, hence the continue, which
                    // checks both again before sleeping.
                    lock.unlock();
                    DeliverNotices(notices);
                    lock.lock();
                    continue;
                }
                if (m_scheduledPlugs.empty()) {
                    // Neither wait needs a predicate: after a wake-up of whatever cause, the loop
                    // looks at m_stopping and the schedule afresh. If the earliest plug-in is
                    // already due, no wait happens and the next round carries it out.
                    m_timerWake.wait(lock);
                } else {
                    uint64_t next = UINT64_MAX;
                    for (const auto& plug : m_scheduledPlugs) next = std::min(next, plug.first);
                    const uint64_t now = m_clock.NowUs();
                    if (next > now) {
                        m_timerWake.wait_for(lock, std::chrono::microseconds(next - now));
                    }
                }
            }
        });
    }
}

SimHidSystem::~SimHidSystem() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex so that the timer thread cannot check the flag, miss the
        // notification and then sleep for good. The join must finish before the members it uses
        // are destroyed.
        m_stopping = true;
    }
    m_timerWake.notify_all();
    if (m_timer.joinable()) {
        m_timer.join();
    }
}

// The caller holds m_mutex. The pointer leads into m_devices, which AddDevice may reallocate, so
// it must be looked up again after the lock has been released. With duplicate paths the first one
// added is found.
SimHidSystem::Device* SimHidSystem::FindLocked(const std::string& path) {
    for (Device& dev : m_devices) {
        if (dev.path == path) return &dev;
    }
    return nullptr;
}

const SimHidSystem::Device* SimHidSystem::FindLocked(const std::string& path) const {
    for (const Device& dev : m_devices) {
        if (dev.path == path) return &dev;
    }
    return nullptr;
}

void SimHidSystem::AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                             std::shared_ptr<ISimDeviceModel> model, bool present) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Device dev;
    dev.path = path;
    dev.vendorId = vendorId;
    dev.productId = productId;
    dev.model = std::move(model);
    dev.present = present;
    m_devices.push_back(std::move(dev));
}

// Does nothing when the state is unchanged, so a repeated Plug gives no second notice. The caller
// holds m_mutex and passes the notices to DeliverNotices after releasing it. Faults, counters and
// transcript outlive an unplug; queued input does not.
void SimHidSystem::SetPresenceLocked(Device& dev, bool present, std::vector<uint32_t>& notices) {
    if (dev.present == present) return;
    dev.present = present;
    if (!present) {
        ++dev.generation;  // handles of this plug-in are dead from now on
        dev.input.clear();
    }
    notices.push_back(present ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE);
    // Wakes readers blocked in ReadReport, so that they see the changed presence or generation at
    // once instead of at their deadline.
    dev.inputArrived->notify_all();
}

// Must be called without m_mutex. The window is picked under the lock but posted to outside it, so
// a sink may call back into this system. m_registrations never goes down; after
// UnregisterNotification it is the null window that stops delivery.
void SimHidSystem::DeliverNotices(const std::vector<uint32_t>& notices) {
    IDeviceChangeSink* window = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        window = m_registrations > 0 ? m_notifyWindow : nullptr;
    }
    if (window == nullptr) return;
    for (uint32_t notice : notices) {
        window->PostDeviceChange(notice);
    }
}

// Carries out what is due, including a plug-in due exactly now, in the order it was scheduled
// rather than by due time: entries for 500 and then 300, both overdue at 600, run in that order.
// An unknown path is dropped without a notice.
void SimHidSystem::RunScheduledLocked(std::vector<uint32_t>& notices) {
    const uint64_t now = m_clock.NowUs();
    for (auto it = m_scheduledPlugs.begin(); it != m_scheduledPlugs.end();) {
        if (it->first <= now) {
            if (Device* dev = FindLocked(it->second)) SetPresenceLocked(*dev, true, notices);
            it = m_scheduledPlugs.erase(it);
        } else {
            ++it;
        }
    }
}

void SimHidSystem::Plug(const std::string& path) {
    std::vector<uint32_t> notices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Device* dev = FindLocked(path)) SetPresenceLocked(*dev, true, notices);
    }
    DeliverNotices(notices);
}

void SimHidSystem::Unplug(const std::string& path) {
    std::vector<uint32_t> notices;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Device* dev = FindLocked(path)) SetPresenceLocked(*dev, false, notices);
    }
    DeliverNotices(notices);
}

// In real time the notification makes the timer thread recompute its sleep, as the new plug-in may
// be due before the one it waits for. On a virtual clock the interface appears at the first
// ListInterfaces call after the due time; ReadReport advances the clock but does not run the
// schedule.
void SimHidSystem::PlugLater(const std::string& path, uint64_t delayUs) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_scheduledPlugs.emplace_back(m_clock.NowUs() + delayUs, path);
    }
    m_timerWake.notify_all();
}

void SimHidSystem::SetOpenable(const std::string& path, bool openable, const std::string& reason) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* dev = FindLocked(path)) {
        dev->openable = openable;
        dev->openError = reason;
    }
}

// The device's request counters are not reset here. With 5 reports already received, an
// unplugAfter of 3 takes the device away at its next write.
void SimHidSystem::SetFaults(const std::string& path, const SimFaults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* dev = FindLocked(path)) dev->faults = faults;
}

void SimHidSystem::Inject(const std::string& path, const Report& report, uint64_t delayUs) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* dev = FindLocked(path)) {
        // The queue is not sorted by due time: a report due at 100 behind one due at 500 is read
        // after it.
        dev->input.push_back({m_clock.NowUs() + delayUs, report});
        dev->inputArrived->notify_all();
    }
}

void SimHidSystem::Notify(uint32_t eventType) {
    DeliverNotices({eventType});
}

std::vector<TranscriptEntry> SimHidSystem::Transcript(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Device* dev = FindLocked(path);
    return dev != nullptr ? dev->transcript : std::vector<TranscriptEntry>{};
}

std::vector<Report> SimHidSystem::Written(const std::string& path) const {
    std::vector<Report> out;
    // Transcript takes m_mutex itself, so it must not be held here. What was written while
    // recording was off is missing from this result and from the count in ReportsWritten.
    for (const TranscriptEntry& e : Transcript(path)) {
        if (e.out) out.push_back(e.report);
    }
    return out;
}

size_t SimHidSystem::ReportsWritten(const std::string& path) const {
    return Written(path).size();
}

void SimHidSystem::ClearTranscript(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Device* dev = FindLocked(path)) dev->transcript.clear();
}

void SimHidSystem::RecordTranscript(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recording = on;
}

void SimHidSystem::SetArrivalSpinUs(uint64_t us) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivalSpinUs = us;
}

bool SimHidSystem::IsPresent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Device* dev = FindLocked(path);
    return dev != nullptr && dev->present;
}

int SimHidSystem::OpenHandles() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_handles.size());
}

int SimHidSystem::RegistrationCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registrations;
}

std::vector<std::string> SimHidSystem::ListInterfaces() {
    std::vector<uint32_t> notices;
    std::vector<std::string> paths;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // On a virtual clock no timer thread exists, so due plug-ins are carried out here, before
        // the listing, and show up in it.
        if (m_virtual != nullptr) RunScheduledLocked(notices);
        for (const Device& dev : m_devices) {
            if (dev.present) paths.push_back(dev.path);
        }
    }
    DeliverNotices(notices);
    return paths;
}

HidHandle SimHidSystem::Open(const std::string& path, HidAccess access, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Device* dev = FindLocked(path);
    if (dev == nullptr || !dev->present) {
        if (error != nullptr) *error = "No such device";
        return kNoHandle;
    }
    if (!dev->openable) {
        if (error != nullptr) *error = dev->openError;
        return kNoHandle;
    }
    const HidHandle handle = m_nextHandle++;
    // Storing the generation ties the handle to this plug-in: opened at generation 0, it fails
    // after an unplug has raised the device's to 1, even once the device is present again.
    m_handles[handle] = Handle{path, dev->generation, access};
    return handle;
}

void SimHidSystem::Close(HidHandle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.erase(handle);
}

bool SimHidSystem::GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end()) return false;
    Device* dev = FindLocked(it->second.path);
    if (dev == nullptr || !dev->present || dev->generation != it->second.generation) return false;
    vendorId = dev->vendorId;
    productId = dev->productId;
    return true;
}

bool SimHidSystem::GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Device* dev = FindLocked(path);
    if (dev == nullptr || !dev->present) return false;
    vendorId = dev->vendorId;
    productId = dev->productId;
    return true;
}

// Each round checks presence first, then the front of the queue, then the deadline, because the
// lock is given up while waiting and anything may change. `report` must have room for
// kHidReportSize bytes.
ReadResult SimHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.access == HidAccess::Write) return kReadFailed;
    // A copy, because Close may erase the map entry while the lock is released. A read already
    // under way is therefore not ended by Close.
    const Handle h = it->second;
    if (m_virtual == nullptr) ReadWhenDue();
    // Widened before multiplying: a timeout of 5,000,000 ms is 5,000,000,000 µs, more than 32 bits
    // hold.
    const uint64_t deadline = m_clock.NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    for (;;) {
        Device* dev = FindLocked(h.path);
        if (dev == nullptr || !dev->present || dev->generation != h.generation) {
            return kReadDeviceGone;
        }
        // A report due after the deadline stays queued for a later read, as a late answer would.
        if (!dev->input.empty() && dev->input.front().atUs <= deadline) {
            const Pending next = dev->input.front();
            if (m_virtual != nullptr) {
                m_virtual->AdvanceTo(next.atUs);
            } else if (const uint64_t now = m_clock.NowUs(); next.atUs > now) {
                if (next.atUs - now > m_arrivalSpinUs) {
                    // Sleeps up to the start of the spin window: due in 1000 µs with a window of
                    // 200, it waits 800, and a following round watches the clock for the rest.
                    // With a window of 0 it sleeps the whole time.
                    dev->inputArrived->wait_for(lock,
                                                std::chrono::microseconds(next.atUs - now - m_arrivalSpinUs));
                } else {
                    lock.unlock();
                    const uint64_t cpu0 = ThreadCpuOrWallUs(m_clock);
                    WatchClockUntil(m_clock, next.atUs);
                    m_spinCpuUs += ThreadCpuOrWallUs(m_clock) - cpu0;
                    lock.lock();
                }
                continue;  // look again: the device may have left meanwhile
            }
            dev->input.pop_front();
            std::memcpy(report, next.report.data(), kHidReportSize);
            // Stamped with the time of reading, not the time the report fell due.
            if (m_recording) dev->transcript.push_back({false, next.report, m_clock.NowUs()});
            return kReadOk;
        }
        if (m_virtual != nullptr) {
            // With nothing due in time, the whole timeout passes at once by moving the clock to
            // the deadline.
            m_virtual->AdvanceTo(deadline);
            return kReadTimeout;
        }
        const uint64_t now = m_clock.NowUs();
        if (now >= deadline) return kReadTimeout;
        dev->inputArrived->wait_for(lock, std::chrono::microseconds(deadline - now));
    }
}

bool SimHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    std::vector<uint32_t> notices;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_handles.find(handle);
        if (it == m_handles.end() || it->second.access == HidAccess::Read) return false;
        Device* dev = FindLocked(it->second.path);
        if (dev == nullptr || !dev->present || dev->generation != it->second.generation) return false;
        Report out{};
        std::memcpy(out.data(), report, kHidReportSize);
        const uint64_t now = m_clock.NowUs();
        if (m_recording) dev->transcript.push_back({true, out, now});
        ++dev->received;
        written = true;
        const SimFaults& f = dev->faults;
        // With silentAfter at 2, answeredRequests is 0 and 1 for the first two requests, which go
        // to the model, and 2 for the third, which does not. A silent device still takes the
        // report, so the write succeeds.
        const bool answers = !f.silent && (f.silentAfter < 0 || dev->answeredRequests < f.silentAfter);
        if (answers && dev->model != nullptr) {
            std::vector<TimedAnswer> replies;
            // The model runs with m_mutex held and must not call back into this system, which
            // would deadlock.
            dev->model->OnOutputReportTimed(out, replies);
            ++dev->answeredRequests;
            for (const TimedAnswer& reply : replies) {
                // With a latency of 1000 µs and a model delay of 20,000, the reply falls due
                // 21,000 µs after the request.
                dev->input.push_back({now + f.latencyUs + reply.delayUs, reply.report});
            }
            if (!replies.empty()) dev->inputArrived->notify_all();
        }
        // Comes after the replies are queued, and the unplug clears the queue: the last report
        // counts as written but its answer is never read. The count goes on after a new plug-in,
        // so the next write unplugs the device again.
        if (f.unplugAfter >= 0 && dev->received >= f.unplugAfter) {
            SetPresenceLocked(*dev, false, notices);
        }
    }
    DeliverNotices(notices);
    return written;
}

bool SimHidSystem::RegisterNotification(IDeviceChangeSink* window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Holds one window at a time; a later registration replaces it. The call is counted even when
    // the window is null and false is returned.
    m_notifyWindow = window;
    ++m_registrations;
    return window != nullptr;
}

void SimHidSystem::UnregisterNotification() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_notifyWindow = nullptr;
}

bool SimHidSystem::LockDevice(const std::string& path, std::string* holder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The insert fails when the path is already held, so a second lock is refused even to the same
    // caller. The path need not belong to a known device.
    if (!m_locked.insert(path).second) {
        if (holder != nullptr) *holder = "another updater in this process";
        return false;
    }
    return true;
}

void SimHidSystem::UnlockDevice(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_locked.erase(path);
}

bool SimHidSystem::IsLocked(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_locked.count(path) != 0;
}

}  // namespace brivon::sim
