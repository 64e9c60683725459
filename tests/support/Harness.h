// The bench every test and fuzz target stands on: simulated gamepads of either family on a
// simulated HID system and a virtual clock, and the tool on top of them, either the dialog
// controller on a fake window or an update engine without a dialog that reports to a recording
// observer. Firmware files go into a directory of the bench's own. A test marks a point and reads
// what happened since: the reports written to each pad, the answers read, the virtual time, the
// progress bar's positions and the boxes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/SimPacketDevice.h"
#include "sim/SimulatedGamepad.h"
#include "sim/VirtualClock.h"
#include "support/EngineParts.h"
#include "support/FakeWindow.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::test {

using Bytes = std::vector<uint8_t>;

inline constexpr const char* kPadPath = "pad";
// Firmware type 1 (boot mode) of a packet family without a minimum version.
inline constexpr uint32_t kBootTypeWord = sim::SimPacketDevice::TypeWord(0x0001, 0, 1);

// Wraps a device model and lets a test act after every report the device took: add, change or
// drop answers, change files, count. `hook` gets the report, the answers the device gave to it
// (to be changed in place) and the report's number (1 = the first the device took). It runs
// under the simulated system's lock: it must not call the simulated system.
class HookedModel final : public sim::ISimDeviceModel {
  public:
    using Hook = std::function<void(const sim::Report&, std::vector<sim::Report>&, int)>;
    HookedModel(std::shared_ptr<sim::ISimDeviceModel> inner, Hook hook)
        : m_inner(std::move(inner)), m_hook(std::move(hook)) {}
    void OnOutputReport(const sim::Report& report, std::vector<sim::Report>& answers) override {
        if (m_inner) m_inner->OnOutputReport(report, answers);
        m_hook(report, answers, ++m_count);
    }
    // The answers the hook leaves come when the device's own would (an erase's once it is done).
    void OnOutputReportTimed(const sim::Report& report, std::vector<sim::TimedAnswer>& answers) override {
        std::vector<sim::TimedAnswer> timed;
        if (m_inner) m_inner->OnOutputReportTimed(report, timed);
        std::vector<sim::Report> plain;
        uint64_t delayUs = 0;
        for (const sim::TimedAnswer& a : timed) {
            plain.push_back(a.report);
            delayUs = std::max(delayUs, a.delayUs);
        }
        m_hook(report, plain, ++m_count);
        for (const sim::Report& r : plain) answers.push_back({r, delayUs});
    }

  private:
    std::shared_ptr<sim::ISimDeviceModel> m_inner;
    Hook m_hook;
    int m_count = 0;
};

// Where and how a simulated pad is plugged into the system, e.g. PadPlug().At("flash").Absent().
struct PadPlug {
    PadPlug& At(std::string where) {
        path = std::move(where);
        return *this;
    }
    PadPlug& Ids(uint16_t vendor, uint16_t product) {
        vendorId = vendor;
        productId = product;
        return *this;
    }
    PadPlug& Absent() {
        present = false;
        return *this;
    }
    PadPlug& Hooked(HookedModel::Hook around) {
        hook = std::move(around);
        return *this;
    }

    std::string path = kPadPath;
    uint16_t vendorId = 0;  // 0 and 0: the family's usual pair (packet 0483:5750, flash 3A7E:3208)
    uint16_t productId = 0;
    bool present = true;     // false: absent until plugged in (Plug)
    HookedModel::Hook hook;  // when set, wraps the pad's bootloader
};

// A pad on the bench: its interface path and its bootloader (one of the two, or neither for a
// pad without one that never answers).
struct SimPad {
    std::string path;
    std::shared_ptr<sim::SimFlashDevice> flash;
    std::shared_ptr<sim::SimPacketDevice> packet;
};

// A pad made from a DEVICE description of the simulated gamepad's grammar.
struct GamepadDescription {
    std::string text;
};

class Harness {
  public:
    // An empty HID system; the dialog and the engine speak `language`.
    explicit Harness(uint16_t language = kLangEnglishUs);
    // A HID system with the described pad on it (an empty one when the description is refused:
    // DescriptionError says why).
    explicit Harness(const GamepadDescription& pad, uint16_t language = kLangEnglishUs);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // ---- pads ----
    std::shared_ptr<sim::SimFlashDevice> AddFlashPad(uint32_t chipId = 0x3009, uint32_t version = 300,
                                                     PadPlug plug = {});
    std::shared_ptr<sim::SimPacketDevice> AddPacketPad(uint32_t typeWord = kBootTypeWord,
                                                       uint32_t version = 300, PadPlug plug = {});
    // Any interface, with a model of the test's own (or none: it never answers).
    void AddDevice(const std::string& path, uint16_t vendorId, uint16_t productId,
                   std::shared_ptr<sim::ISimDeviceModel> model = nullptr, bool present = true);
    // The first pad added (or the described one); then the others, in order.
    const SimPad& Pad(size_t index = 0) const { return m_pads.at(index); }
    const std::string& DescriptionError() const { return m_descriptionError; }
    // Plugs an absent pad in (the first pad's path by default); a started dialog handles the
    // notices, as the UI thread would.
    void Plug(const std::string& path = {});

    // ---- the dialog, on the fake window (or another window) ----
    // Constructs the dialog without starting it, for a window that starts it itself.
    CUpdateDlg& Create(IDialogWindow& onWindow);
    // Constructs the dialog and runs its start.
    CUpdateDlg& Start(IDialogWindow* onWindow = nullptr);
    // Hands the queued device notices to the dialog; how many there were.
    int PumpNotices();
    // Clicks the update button and waits for the update to end.
    void ClickAndWait();
    // Marks and starts the trace afresh, chooses `path` in the file dialog ("" cancels it), clicks
    // and waits: what was exchanged, shown and traced since is this update's alone.
    void Update(const std::string& path);
    // Clicks and plays the UI thread until the update has ended: device notices go to the dialog
    // as they come, and `eachTurn` runs between them. Then waits for the worker.
    void ClickWhilePumping(const std::function<void()>& eachTurn = {});
    // Notices handed to the dialog while an update ran (ClickWhilePumping).
    int NoticesPumped() const { return m_noticesPumped.load(); }

    // ---- an engine without a dialog, reporting to `observer` ----
    // Constructs it; it has not looked for a pad yet.
    CUpdateEngine& StartEngine();
    // The engine looks for the pad and reads its version, as a front end's start does. 1 = found.
    int EngineFindsPad();
    // Marks, has the observer choose `path` (nothing: the choice is cancelled), opens the channel
    // and runs the update to its end. false: the channel could not be opened or no worker started.
    bool EngineUpdate(const std::optional<std::string>& path);

    // ---- files ----
    TempDir& Dir();
    // A file of these bytes, or a firmware file of `sections`, under a name of its own; its path.
    std::string WriteFile(const Bytes& bytes);
    std::string WriteFirmware(const std::vector<fwgen::SectionPlan>& sections);

    // ---- what happened since the mark (the bench's start before the first one) ----
    // From here on reports, answers, time, progress and boxes are counted afresh (the trace is the
    // test's to clear).
    void Mark();
    // Reports the tool wrote to `path` (the first pad's by default), and the whole exchange.
    std::vector<sim::Report> Written(const std::string& path = {}) const;
    std::vector<sim::TranscriptEntry> Transcript(const std::string& path = {}) const;
    size_t AnswersRead(const std::string& path = {}) const;
    uint64_t ElapsedMs() const { return clock.NowMs() - m_markMs; }
    uint64_t SleptMs() const { return clock.SleptMs() - m_markSleptMs; }
    uint64_t MarkMs() const { return m_markMs; }
    std::vector<int> Progress() const;
    std::vector<ShownBox> Boxes() const;

    // ---- the state of the engine (the dialog's, or the one without a dialog) ----
    CUpdateEngine& Engine();
    // How the last update ended; nothing before one has ended.
    std::optional<OutcomeKind> Outcome();
    // Its parts, for tests that drive the channel or a protocol directly.
    CHid& Channel() { return EngineParts::Channel(Engine()); }
    CFlashBootloader& Flash() { return EngineParts::Flash(Engine()); }
    CPacketBootloader& Packet() { return EngineParts::Packet(Engine()); }
    FirmwareTransfer& Transfer() { return EngineParts::Transfer(Engine()); }
    UpdateInfo& Info() { return Transfer().m_updateInfo; }
    // 1 while no packet update runs (the packet worker reads until it is 1).
    uint32_t Stopped() { return Packet().Stopped() ? 1u : 0u; }
    uint32_t PacketState() { return static_cast<uint32_t>(Packet().State()); }
    uint32_t DevVersion() { return Engine().DeviceVersion(); }
    uint32_t FlashCommand() { return Engine().Device().family == &FlashFamily() ? 1u : 0u; }

  private:
    void AddPad(SimPad pad, std::shared_ptr<sim::ISimDeviceModel> model, uint16_t vendorId,
                uint16_t productId, const PadPlug& plug);
    const std::string& PathOr(const std::string& path) const;

    // First: the clock, then the system built on it (`hid` refers to it).
    sim::VirtualClock m_clock;
    std::string m_descriptionError;
    sim::SimulatedGamepad m_gamepad;

  public:
    sim::VirtualClock& clock = m_clock;
    sim::SimHidSystem& hid;
    FakeWindow window;
    FixedUiLanguage lang;
    RecordingTrace trace;
    RecordingObserver observer;
    std::unique_ptr<CUpdateDlg> dlg;
    std::unique_ptr<CUpdateEngine> engine;

  private:
    std::vector<SimPad> m_pads;
    std::unique_ptr<TempDir> m_dir;
    int m_files = 0;
    std::atomic<int> m_noticesPumped{0};
    std::map<std::string, size_t> m_markedTranscript;  // transcript entries per path at the mark
    uint64_t m_markMs = 0;
    uint64_t m_markSleptMs = 0;
    size_t m_markedProgress = 0;
    size_t m_markedBoxes = 0;
};

}  // namespace brivon::test
