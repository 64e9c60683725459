// --replay: a HID system with the gamepads a transcript names, each playing its recording back.
// Every report the tool writes to a gamepad is compared with the next one recorded for it; the
// answers recorded after that report become readable in order, as long after the write as they
// came in the recording (at once when the transcript has no times). The first report that
// differs, or one more than the recording holds, is said with its place and the gamepad stops
// answering from then on, so the tool fails as it would with a pad that fell silent. The simulated
// gamepads' clock applies: on the virtual clock a read that waits moves it instead of sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "cli/Transcript.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"

namespace brivon::sim {
class VirtualClock;
}

namespace brivon::cli {

class ReplayHidSystem final : public IHidSystem {
  public:
    // `fileName` names the transcript in messages; `notice` receives each message as it happens.
    ReplayHidSystem(std::vector<RecordedDevice> devices, std::string fileName, IClock& clock,
                    const Messages& say, std::function<void(const std::string&)> notice);

    // The run's end: true when every gamepad saw exactly its recorded reports. Otherwise the
    // sentences that say where a gamepad's run left its recording.
    bool Matched(std::vector<std::string>& differences) const;

    std::vector<std::string> ListInterfaces() override;
    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    int GetAttributes(HidHandle handle, uint16_t& vendorId, uint16_t& productId) override;
    int GetListedAttributes(const std::string& path, uint16_t& vendorId, uint16_t& productId) override;
    uint32_t ReadReport(HidHandle handle, uint8_t* report, uint32_t timeoutMs) override;
    int WriteReport(HidHandle handle, const uint8_t* report) override;
    int RegisterNotification(IDeviceChangeSink* sink) override;
    void UnregisterNotification() override;

  private:
    struct Answer {
        uint64_t dueUs;
        ReportBytes bytes;
    };
    struct Pad {
        RecordedDevice recorded;
        size_t next = 0;     // the recorded report the next write is compared with
        size_t written = 0;  // reports the tool wrote
        size_t recordedOut = 0;
        bool diverged = false;
        std::deque<Answer> answers;  // readable from their due time
    };

    Pad* PadOfLocked(HidHandle handle);
    void ReleaseAnswersLocked(Pad& pad, std::optional<uint64_t> anchorUs, uint64_t nowUs);
    void DivergeLocked(Pad& pad, const std::string& message);

    std::string m_fileName;
    IClock& m_clock;
    sim::VirtualClock* m_virtual;
    const Messages& m_say;
    std::function<void(const std::string&)> m_notice;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Pad> m_pads;
    std::map<HidHandle, size_t> m_handles;  // handle -> pad
    HidHandle m_nextHandle = 1;
};

}  // namespace brivon::cli
