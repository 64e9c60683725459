// A whole tool on the simulated HID system and the virtual clock: the dialog controller, a fake
// window, a fixed UI language and a trace recorder.
#pragma once

#include <memory>

#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "support/FakeWindow.h"

namespace brivon::test {

struct Harness {
    explicit Harness(uint16_t language = kLangEnglishUs) : lang(language) { SetTraceSink(&trace); }
    ~Harness() {
        dlg.reset();
        SetTraceSink(nullptr);
    }

    // Constructs the dialog on `onWindow` (the harness's own window by default) and runs its
    // initialisation.
    CUpdateDlg& Start(IDialogWindow* onWindow = nullptr) {
        dlg = std::make_unique<CUpdateDlg>(
            PlatformPorts{onWindow != nullptr ? *onWindow : window, hid, clock, lang});
        dlg->OnInitDialog();
        return *dlg;
    }
    // Clicks the update button and waits for the update to end.
    void ClickAndWait() {
        dlg->OnBnClickedUsbUpdate();
        dlg->WaitForWorker();
    }

    // The dialog's engine and what it holds.
    CUpdateEngine& Engine() { return dlg->Engine(); }
    // How the last update ended; nothing before one has ended.
    std::optional<OutcomeKind> Outcome() {
        const std::optional<UpdateOutcome> outcome = Engine().LastOutcome();
        return outcome ? std::optional<OutcomeKind>(outcome->kind) : std::nullopt;
    }
    UpdateInfo& Info() { return Engine().Transfer().m_updateInfo; }
    // 1 while no packet update runs (the packet worker reads until it is 1).
    uint32_t Stopped() { return Engine().Packet().Stopped() ? 1u : 0u; }
    uint32_t PacketState() { return static_cast<uint32_t>(Engine().Packet().State()); }
    uint32_t DevVersion() { return Engine().DeviceVersion(); }
    uint32_t FlashCommand() { return Engine().FlashCommandDevice() ? 1u : 0u; }

    sim::VirtualClock clock;
    sim::SimHidSystem hid{clock};
    FakeWindow window;
    FixedUiLanguage lang;
    RecordingTrace trace;
    std::unique_ptr<CUpdateDlg> dlg;
};

}  // namespace brivon::test
