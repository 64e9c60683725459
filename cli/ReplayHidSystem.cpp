#include "cli/ReplayHidSystem.h"

#include "cli/Charset.h"
#include "common/Trace.h"

namespace brivon::cli {

ReplayHidSystem::ReplayHidSystem(std::vector<RecordedDevice> devices, std::string fileName, IClock& clock,
                                 const Messages& say, std::function<void(const std::string&)> notice)
    : ReplayStage(clock),
      ForwardingHidSystem(stage),
      m_fileName(Outside(fileName)),
      m_say(say),
      m_notice(std::move(notice)) {
    stage.RecordTranscript(false);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (RecordedDevice& device : devices) {
        // No model behind it: what it answers is what this system injects.
        stage.AddDevice(device.path, device.vendorId, device.productId);
        Pad& pad = m_pads[device.path];
        // The move comes after the last use of `device`; from here on the path and the reports are
        // read from pad.recorded.
        pad.recorded = std::move(device);
        for (const RecordedReport& r : pad.recorded.reports) pad.recordedOut += r.out ? 1 : 0;
        // What the pad sent before the tool wrote anything is there from the start.
        ReleaseAnswersLocked(pad, std::nullopt);
    }
}

// Makes the recorded answers that follow the last matched report readable: each as long after
// now as it came after that report (`anchorUs`) in the recording.
void ReplayHidSystem::ReleaseAnswersLocked(Pad& pad, std::optional<uint64_t> anchorUs) {
    const std::vector<RecordedReport>& reports = pad.recorded.reports;
    // Stops at the next outgoing report, so afterwards `next` stands on one or at the end.
    // WriteReport relies on this.
    while (pad.next < reports.size() && !reports[pad.next].out) {
        const RecordedReport& answer = reports[pad.next];
        uint64_t delayUs = 0;
        // Every delay counts from the same anchor: after a write recorded at 1000, answers at 1800
        // and 2500 get 800 and 1500. The comparison also keeps the unsigned subtraction from
        // wrapping.
        if (anchorUs && answer.timeUs && *answer.timeUs > *anchorUs) {
            delayUs = *answer.timeUs - *anchorUs;
        }
        stage.Inject(pad.recorded.path, answer.bytes, delayUs);
        ++pad.next;
    }
}

// m_notice runs while m_mutex is held, so it must not call a method here that takes the lock.
void ReplayHidSystem::DivergeLocked(Pad& pad, const std::string& message) {
    pad.diverged = true;
    m_notice(message);
}

bool ReplayHidSystem::PadMatchedLocked(const std::string& path, Pad& pad,
                                       std::vector<std::string>& differences) {
    if (pad.diverged) {
        return false;  // said when it happened
    }
    size_t unwritten = 0;
    // Recorded answers at the cursor or beyond do not count as missing, only writes do.
    for (size_t i = pad.next; i < pad.recorded.reports.size(); ++i) {
        unwritten += pad.recorded.reports[i].out ? 1 : 0;
    }
    if (unwritten == 0) {
        return true;
    }
    // The sentence is given once, but the result stays false on later calls.
    if (!pad.shortSaid) {
        pad.shortSaid = true;
        differences.push_back(m_say(Msg::ReplayShort, {std::to_string(pad.written), Outside(path), m_fileName,
                                                       std::to_string(pad.recordedOut)}));
    }
    return false;
}

bool ReplayHidSystem::PadMatched(const std::string& path, std::vector<std::string>& differences) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto pad = m_pads.find(path);
    // A path without a recording counts as matched.
    return pad == m_pads.end() || PadMatchedLocked(path, pad->second, differences);
}

bool ReplayHidSystem::Matched(std::vector<std::string>& differences) {
    std::lock_guard<std::mutex> lock(m_mutex);
    bool matched = true;
    for (auto& [path, pad] : m_pads) {
        // The call stands before `&&` so that it still runs for the pads after a mismatch and
        // collects their sentences.
        matched = PadMatchedLocked(path, pad, differences) && matched;
    }
    return matched;
}

HidHandle ReplayHidSystem::Open(const std::string& path, HidAccess access, std::string* error) {
    const HidHandle handle = stage.Open(path, access, error);
    if (handle != kNoHandle) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths[handle] = path;
    }
    return handle;
}

void ReplayHidSystem::Close(HidHandle handle) {
    stage.Close(handle);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.erase(handle);
}

int ReplayHidSystem::WriteReport(HidHandle handle, const uint8_t* report) {
    const int written = stage.WriteReport(handle, report);
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto path = m_paths.find(handle);
    if (written == 0 || path == m_paths.end()) return written;
    Pad& pad = m_pads.at(path->second);
    ++pad.written;
    if (pad.diverged) return written;  // taken, and never answered
    const std::vector<RecordedReport>& reports = pad.recorded.reports;
    const std::string index = std::to_string(pad.written);
    if (pad.next >= reports.size()) {
        DivergeLocked(pad, m_say(Msg::ReplayExtra, {index, Outside(path->second), m_fileName,
                                                    std::to_string(pad.recordedOut)}));
        return written;
    }
    const RecordedReport& expected = reports[pad.next];
    for (size_t i = 0; i < kHidReportSize; ++i) {
        if (report[i] != expected.bytes[i]) {
            // A transcript's reports stand on lines, a capture's in frames.
            DivergeLocked(pad, m_say(pad.recorded.frames ? Msg::ReplayMismatchFrame : Msg::ReplayMismatch,
                                     {index, Outside(path->second), std::to_string(expected.line), m_fileName,
                                      std::to_string(i), FormatString("%02x", expected.bytes[i]),
                                      FormatString("%02x", report[i])}));
            return written;
        }
    }
    ++pad.next;
    ReleaseAnswersLocked(pad, expected.timeUs);
    return written;
}

}  // namespace brivon::cli
