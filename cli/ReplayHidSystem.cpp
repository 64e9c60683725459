#include "cli/ReplayHidSystem.h"

#include <chrono>
#include <cstring>

#include "common/Trace.h"
#include "sim/VirtualClock.h"

namespace brivon::cli {

ReplayHidSystem::ReplayHidSystem(std::vector<RecordedDevice> devices, std::string fileName, IClock& clock,
                                 const Messages& say, std::function<void(const std::string&)> notice)
    : m_fileName(std::move(fileName)),
      m_clock(clock),
      m_virtual(dynamic_cast<sim::VirtualClock*>(&clock)),
      m_say(say),
      m_notice(std::move(notice)) {
    const uint64_t now = m_clock.NowUs();
    for (RecordedDevice& device : devices) {
        Pad pad;
        pad.recorded = std::move(device);
        for (const RecordedReport& r : pad.recorded.reports) pad.recordedOut += r.out ? 1 : 0;
        // Reports the pad sent before the tool wrote anything are there from the start.
        ReleaseAnswersLocked(pad, std::nullopt, now);
        m_pads.push_back(std::move(pad));
    }
}

// Makes the recorded answers that follow the last matched report readable: each as long after
// `nowUs` as it came after that report (`anchorUs`) in the recording.
void ReplayHidSystem::ReleaseAnswersLocked(Pad& pad, std::optional<uint64_t> anchorUs, uint64_t nowUs) {
    const std::vector<RecordedReport>& reports = pad.recorded.reports;
    while (pad.next < reports.size() && !reports[pad.next].out) {
        const RecordedReport& answer = reports[pad.next];
        uint64_t due = nowUs;
        if (anchorUs && answer.timeUs && *answer.timeUs > *anchorUs) {
            due += *answer.timeUs - *anchorUs;
        }
        pad.answers.push_back(Answer{due, answer.bytes});
        ++pad.next;
    }
}

void ReplayHidSystem::DivergeLocked(Pad& pad, const std::string& message) {
    pad.diverged = true;
    pad.answers.clear();
    m_notice(message);
}

ReplayHidSystem::Pad* ReplayHidSystem::PadOfLocked(HidHandle handle) {
    const auto it = m_handles.find(handle);
    return it != m_handles.end() ? &m_pads[it->second] : nullptr;
}

bool ReplayHidSystem::Matched(std::vector<std::string>& differences) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool matched = true;
    for (const Pad& pad : m_pads) {
        if (pad.diverged) {
            matched = false;  // said when it happened
            continue;
        }
        size_t unwritten = 0;
        for (size_t i = pad.next; i < pad.recorded.reports.size(); ++i) {
            unwritten += pad.recorded.reports[i].out ? 1 : 0;
        }
        if (unwritten > 0) {
            matched = false;
            differences.push_back(m_say(Msg::ReplayShort, {std::to_string(pad.written), pad.recorded.path,
                                                           m_fileName, std::to_string(pad.recordedOut)}));
        }
    }
    return matched;
}

std::vector<std::string> ReplayHidSystem::ListInterfaces() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> paths;
    for (const Pad& pad : m_pads) paths.push_back(pad.recorded.path);
    return paths;
}

HidHandle ReplayHidSystem::Open(const std::string& path, HidAccess /*access*/, std::string* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_pads.size(); ++i) {
        if (m_pads[i].recorded.path == path) {
            const HidHandle handle = m_nextHandle++;
            m_handles[handle] = i;
            return handle;
        }
    }
    if (error != nullptr) *error = "No such device";
    return kNoHandle;
}

void ReplayHidSystem::Close(HidHandle handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handles.erase(handle);
}

int ReplayHidSystem::GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Pad* pad = PadOfLocked(handle);
    if (pad == nullptr) return 0;
    vendorId = pad->recorded.vendorId;
    productId = pad->recorded.productId;
    return 1;
}

int ReplayHidSystem::GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Pad& pad : m_pads) {
        if (pad.recorded.path == path) {
            vendorId = pad.recorded.vendorId;
            productId = pad.recorded.productId;
            return 1;
        }
    }
    return 0;
}

uint32_t ReplayHidSystem::ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    const uint64_t deadline = m_clock.NowUs() + static_cast<uint64_t>(timeoutMs) * 1000;
    for (;;) {
        Pad* pad = PadOfLocked(handle);
        if (pad == nullptr) return kReadFailed;
        if (!pad->answers.empty() && pad->answers.front().dueUs <= deadline) {
            const uint64_t due = pad->answers.front().dueUs;
            if (m_virtual != nullptr) {
                m_virtual->AdvanceTo(due);
            } else if (const uint64_t now = m_clock.NowUs(); due > now) {
                m_arrived.wait_for(lock, std::chrono::microseconds(due - now));
                continue;  // look again: the answers may have been dropped meanwhile
            }
            std::memcpy(report, pad->answers.front().bytes.data(), kHidReportSize);
            pad->answers.pop_front();
            return kReadOk;
        }
        if (m_virtual != nullptr) {
            m_virtual->AdvanceTo(deadline);
            return kReadTimeout;
        }
        const uint64_t now = m_clock.NowUs();
        if (now >= deadline) return kReadTimeout;
        m_arrived.wait_for(lock, std::chrono::microseconds(deadline - now));
    }
}

int ReplayHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Pad* pad = PadOfLocked(handle);
    if (pad == nullptr) return 0;
    ++pad->written;
    if (pad->diverged) return 1;  // taken, and never answered
    const std::vector<RecordedReport>& reports = pad->recorded.reports;
    const std::string written = std::to_string(pad->written);
    if (pad->next >= reports.size()) {
        DivergeLocked(*pad, m_say(Msg::ReplayExtra, {written, pad->recorded.path, m_fileName,
                                                     std::to_string(pad->recordedOut)}));
        return 1;
    }
    const RecordedReport& expected = reports[pad->next];
    for (size_t i = 0; i < kHidReportSize; ++i) {
        if (report[i] != expected.bytes[i]) {
            DivergeLocked(*pad, m_say(Msg::ReplayMismatch,
                                      {written, pad->recorded.path, std::to_string(expected.line), m_fileName,
                                       std::to_string(i), FormatString("%02x", expected.bytes[i]),
                                       FormatString("%02x", report[i])}));
            return 1;
        }
    }
    ++pad->next;
    ReleaseAnswersLocked(*pad, expected.timeUs, m_clock.NowUs());
    m_arrived.notify_all();
    return 1;
}

int ReplayHidSystem::RegisterNotification(IDeviceChangeSink* sink) {
    // The recorded gamepads are there from the start and never leave: no notices to give.
    return sink != nullptr ? 1 : 0;
}

void ReplayHidSystem::UnregisterNotification() {}

}  // namespace brivon::cli
