// A whole tool on the simulated HID system and the virtual clock: the dialog
// controller, a fake window, a fixed UI language and a trace recorder.
#pragma once

#include <memory>

#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "common/Trace.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "support/FakeWindow.h"

namespace brivon::test {

struct Harness {
    explicit Harness(uint16_t language = kLangEnglishUs) : lang(language) {
        ResetProcessState();  // each test starts as a fresh process
        SetTraceSink(&trace);
    }
    ~Harness() {
        dlg.reset();
        SetTraceSink(nullptr);
    }

    // Constructs the dialog and runs its initialisation.
    CUpdateDlg& Start() {
        dlg = std::make_unique<CUpdateDlg>(PlatformPorts{window, hid, clock, lang});
        dlg->OnInitDialog();
        return *dlg;
    }
    // Clicks the update button and waits for the worker to end.
    void ClickAndWait() {
        dlg->OnBnClickedUsbUpdate();
        dlg->WaitForWorker();
    }

    sim::VirtualClock clock;
    sim::SimHidSystem hid{clock};
    FakeWindow window;
    FixedUiLanguage lang;
    RecordingTrace trace;
    std::unique_ptr<CUpdateDlg> dlg;
};

}  // namespace brivon::test
