// CUpdateDlg: the update dialog's controller. It drives an update engine and translates what
// the engine reports into the dialog's behaviour: the title with the device's version, the
// button enabled while a gamepad is there, the file dialog, the boxes, the progress bar and the
// completion label. The front end (Qt, Win32, a test) gives it a window; it never touches a
// toolkit itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "app/Controls.h"
#include "app/DialogTexts.h"
#include "ports/Clock.h"
#include "ports/DialogWindow.h"
#include "ports/HidSystem.h"
#include "ports/UiLanguage.h"
#include "texts/Texts.h"
#include "update/UpdateEngine.h"

namespace brivon {

// Everything the controller needs from the platform.
struct PlatformPorts {
    IDialogWindow& window;
    IHidSystem& hid;
    IClock& clock;
    IUiLanguage& language;
    // Where the texts come from; the compiled-in string table when null.
    IStringResources* strings = nullptr;
    // How the user gets access to a pad the system lists but will not open.
    AccessHelp accessHelp = AccessHelp::None;
};

class CUpdateDlg final : private IUpdateObserver {
  public:
    explicit CUpdateDlg(const PlatformPorts& ports);
    ~CUpdateDlg() override;
    CUpdateDlg(const CUpdateDlg&) = delete;
    CUpdateDlg& operator=(const CUpdateDlg&) = delete;

    // ---- handlers, on the UI thread ----
    int OnInitDialog();
    int OnDeviceChange(uint32_t eventType, uintptr_t data);
    void OnBnClickedUsbUpdate();
    // The user asks to close the dialog. true = close now. false = an update is running: the close
    // is carried out (window EndDialog) once the update has ended, so nothing the update uses is
    // freed and no write is cut off.
    bool OnClose();
    // The system asks the program to end (SIGTERM, SIGINT, SIGHUP). true = close now. false = an
    // update is running: the dialog closes once it has ended (as for OnClose). An update that changes
    // the pad (from its erase on) is asked to stop at its next boundary between two exchanges
    // with the pad and ends with the failure box; one that has not got so far asks nothing more
    // (no file, no confirmation) and ends declined, nothing written. The window closes the boxes
    // and the file dialog it has open.
    bool OnTerminate();

    // Looks for the device again and enables the button exactly when it is there.
    void RefreshDeviceState();
    // Shows a device version word: in the title, or the instructions box for 0xFFFFFFFF.
    void ShowDeviceVersion(uint32_t word);
    // Reads the device's version with its family's protocol and shows it.
    void QueryDeviceVersion();
    // The text at `offset` of the block of the user's UI language; empty when missing.
    std::string LoadLocalizedString(int offset) const;

    // True from the click that started an update until that update has ended.
    bool IsUpdateRunning() const { return m_bUpdateRunning.load(); }
    // Waits until the current update (if any) has ended. Not to be called from the update.
    void WaitForWorker() { m_engine.WaitForWorker(); }
    // The engine the dialog drives.
    CUpdateEngine& Engine() { return m_engine; }

  private:
    void SetTitle(const std::string& text);
    void ShowBox(const std::string& text);
    // Looks for the device, and tells of a supported pad the system lists but will not open.
    bool DetectDevice();
    void TellPadsThatCannotBeOpened();
    void TellNotAnsweringAsGamepad();
    // Gives the completion label back its own text, hidden, once the read-back that had it say
    // the firmware is being checked is over.
    void EndChecking();

    // IUpdateObserver
    void OnVersionRead(uint32_t word) override;
    std::optional<std::string> ChooseFirmwareFile() override;
    bool ConfirmUpdate(const UpdateConfirmation& confirmation) override;
    void OnProgress(uint32_t done, uint32_t total) override;
    void OnVerifyProgress(uint32_t done, uint32_t total) override;
    void OnReadBackEnded(Verification verification) override;
    void OnImageSent() override;
    void OnPhase(UpdatePhase phase) override;
    void OnMessage(TextOffset message) override;
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) override;

    IDialogWindow& m_window;
    IUiLanguage& m_language;
    IStringResources* m_strings;
    AccessHelp m_accessHelp;

    CDialogControl m_updateButton;
    CDialogControl m_progressBar;
    CDialogControl m_doneLabel;
    CDialogControl m_instructionsLabel;

    CUpdateEngine m_engine;
    // The pads that cannot be opened the user was told of, while they stay listed: told once per
    // arrival.
    std::set<std::string> m_toldUnopenable;
    // The whole percent the progress bar shows since this update's first move; -1 before it.
    int m_shownPercent = -1;
    // The worker's, for the update it runs: the label says the firmware is being checked; how the
    // read-back ended.
    bool m_bChecking = false;
    Verification m_verification = Verification::NotDone;
    std::atomic<bool> m_bUpdateRunning{false};
    std::atomic<bool> m_bCloseRequested{false};
    std::atomic<bool> m_bEndRequested{false};  // the system asked the program to end (OnTerminate)
    std::atomic<bool> m_bChangingPad{false};   // the running update has begun to change the pad
    uint32_t m_setAsideNotice = 0;  // the last device notice that came while an update ran; 0 = none
    std::mutex m_lifeMutex;         // orders a close request and a notice against the update's end
};

}  // namespace brivon
