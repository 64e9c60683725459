// --replay: a HID system with the gamepads a transcript names, each playing its recording back.
// Every report the tool writes to a gamepad is compared with the next one recorded for it; the
// answers recorded after that report become readable in order, as long after the write as they
// came in the recording (at once when the transcript has no times). The first report that
// differs, or one more than the recording holds, is said with its place and the gamepad answers
// nothing from then on, so the tool fails as it would with a pad that fell silent.
//
// The gamepads stand on a simulated HID system of their own, which lists them with their
// recorded paths and ids and delivers the answers when due, on the tool's clock (on the virtual
// clock a read that waits moves it instead of sleeping).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "cli/TranscriptReader.h"
#include "ports/Clock.h"
#include "ports/ForwardingHidSystem.h"
#include "sim/SimHidSystem.h"

namespace brivon::cli {

// The simulated HID system the replayed gamepads stand on, built before the system that forwards
// to it.
struct ReplayStage {
    explicit ReplayStage(IClock& clock) : stage(clock) {}
    sim::SimHidSystem stage;
};

class ReplayHidSystem final : private ReplayStage, public ForwardingHidSystem {
  public:
    // `fileName` names the transcript in messages; `notice` receives each message as it happens.
    ReplayHidSystem(std::vector<RecordedDevice> devices, std::string fileName, IClock& clock,
                    const Messages& say, std::function<void(const std::string&)> notice);

    // Whether the gamepad at `path` saw exactly its recorded reports (once its run has ended).
    // Otherwise, the first time, the sentence that says where its run fell short of its recording
    // (a report that differed was said when it was written).
    bool PadMatched(const std::string& path, std::vector<std::string>& differences);
    // The run's end: the same for every gamepad.
    bool Matched(std::vector<std::string>& differences);

    HidHandle Open(const std::string& path, HidAccess access, std::string* error) override;
    void Close(HidHandle handle) override;
    bool WriteReport(HidHandle handle, const uint8_t* report) override;

  private:
    struct Pad {
        RecordedDevice recorded;
        size_t next = 0;     // the recorded report the next write is compared with
        size_t written = 0;  // reports the tool wrote
        size_t recordedOut = 0;
        bool diverged = false;
        bool shortSaid = false;  // that it wrote fewer reports than recorded was said
    };

    bool PadMatchedLocked(const std::string& path, Pad& pad, std::vector<std::string>& differences);

    void ReleaseAnswersLocked(Pad& pad, std::optional<uint64_t> anchorUs);
    // The write that ends the replay of `pad`: its message, and no answer from then on.
    void DivergeLocked(Pad& pad, const std::string& message);

    std::string m_fileName;  // as messages name it
    const Messages& m_say;
    std::function<void(const std::string&)> m_notice;
    mutable std::mutex m_mutex;
    std::map<std::string, Pad> m_pads;         // by path
    std::map<HidHandle, std::string> m_paths;  // the path of every open handle
};

}  // namespace brivon::cli
