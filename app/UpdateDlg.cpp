#include "app/UpdateDlg.h"

#include <filesystem>
#include <system_error>

#include "common/Trace.h"
#include "update/VersionTexts.h"

namespace brivon {
namespace {

// The file dialog starts in the current directory, fetched into a buffer of this many wide
// characters (terminator included).
inline constexpr size_t kCurrentDirectoryBuffer = 256;

// The process's current directory (UTF-8) for the file dialog. A directory that does not fit
// the buffer, or that cannot be had, gives an empty one: the dialog then starts where the
// toolkit chooses rather than in a cut-off path.
std::string InitialDirectory() {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    // Some systems answer a directory deeper than their path limit with a path that is not one
    // (wine gives a few stray characters): only a directory that is there is offered.
    if (error || current.u16string().size() >= kCurrentDirectoryBuffer ||
        !std::filesystem::is_directory(current, error) || error) {
        return std::string();
    }
    const std::u8string utf8 = current.u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

CUpdateDlg::CUpdateDlg(const PlatformPorts& ports)
    : m_window(ports.window),
      m_language(ports.language),
      m_strings(ports.strings),
      m_accessHelp(ports.accessHelp),
      m_updateButton(ports.window, IDC_USB_UPDATE),
      m_progressBar(ports.window, IDC_PROGRESS),
      m_doneLabel(ports.window, IDC_DONE_LABEL),
      m_instructionsLabel(ports.window, IDC_INSTRUCTIONS),
      m_engine(ports.hid, ports.clock, *this) {}

CUpdateDlg::~CUpdateDlg() {
    m_engine.WaitForWorker();
}

std::string CUpdateDlg::LoadLocalizedString(int offset) const {
    return LoadLocalizedText(m_language.GetUserDefaultUILanguage(), offset, m_strings);
}

void CUpdateDlg::SetTitle(const std::string& text) {
    m_window.SetWindowTitle(text);
}

void CUpdateDlg::ShowBox(const std::string& text) {
    m_window.MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::Ok);
}

int CUpdateDlg::OnInitDialog() {
    m_doneLabel.ShowWindow(false);
    m_doneLabel.SetWindowText(LoadLocalizedString(TXT_UPGRADED));
    m_instructionsLabel.SetWindowText(LoadLocalizedString(TXT_INSTRUCTIONS));
    m_progressBar.SetRange(0, 100);
    m_progressBar.SetPos(0);
    m_engine.ForgetFirmwareFile();
    m_updateButton.SetWindowText(LoadLocalizedString(TXT_USB_UPDATE));
    m_engine.SetNoticeSink(&m_window);
    m_engine.SetDeviceVersion(kVersionNotRead);
    if (DetectDevice()) {
        m_updateButton.EnableWindow(true);
        QueryDeviceVersion();
    } else {
        m_updateButton.EnableWindow(false);
    }
    m_engine.ResetUpdateState();
    // The title after the start's steps: with the version the query read, as after an arrival,
    // so a pad present at start is seen with its version at once.
    const uint32_t word = m_engine.DeviceVersion();
    const std::string title = LoadLocalizedString(TXT_TITLE);
    SetTitle(word != kVersionNotRead && word != kNoValidFirmware ? DeviceVersionTitle(title, word) : title);
    return 1;
}

int CUpdateDlg::OnDeviceChange(uint32_t eventType, uintptr_t /*data*/) {
    const uint32_t event = eventType & 0xFFFF;
    if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (m_bUpdateRunning.load()) {
            // The update owns the channel, the detection results and the button until it ends.
            // The last notice is set aside and handled once the update has ended, so a pad that
            // left and came back meanwhile is read again.
            m_setAsideNotice = event;
            Trace("device change 0x%x set aside until the update ends\n", event);
            return 1;
        }
    }
    const bool found = DetectDevice();
    if (event == DBT_DEVNODES_CHANGED || event == DBT_DEVICEARRIVAL) {
        if (found) {
            m_updateButton.EnableWindow(true);
            QueryDeviceVersion();
        } else if (event == DBT_DEVNODES_CHANGED) {
            m_updateButton.EnableWindow(false);
            SetTitle(LoadLocalizedString(TXT_TITLE));
        }
    } else if (!found) {  // DBT_DEVICEREMOVECOMPLETE
        m_updateButton.EnableWindow(false);
        const std::string title = LoadLocalizedString(TXT_TITLE);
        Trace("%s", title.c_str());
        SetTitle(title);
    }
    return 1;
}

void CUpdateDlg::OnBnClickedUsbUpdate() {
    // One update at a time; and once a close was asked for, the dialog is on its way out: a new
    // update would have the UI thread wait for a worker that waits for the UI thread.
    if (m_bUpdateRunning.load() || m_bCloseRequested.load()) {
        return;
    }
    m_doneLabel.ShowWindow(false);
    if (!m_engine.AnsweredAsGamepad() || m_engine.DeviceBusy()) {
        // Asked once more: it may not have been ready when it came, or another updater had it then
        // and nothing of it was read (a flash pad's chip, which the file's section is chosen for,
        // among it). A device that still does not answer as a gamepad is sent nothing else.
        const bool asked = m_engine.QueryDeviceVersion();
        if (asked && !m_engine.AnsweredAsGamepad()) {
            TellNotAnsweringAsGamepad();
            return;
        }
    }
    if (!m_engine.OpenChannel()) {
        if (m_engine.DeviceBusy()) {
            ShowBox(LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::PadBusy));
        }
        return;
    }
    m_updateButton.EnableWindow(false);
    m_progressBar.SetPos(0);
    m_shownPercent = -1;
    m_bChecking = false;
    m_verification = Verification::NotDone;
    m_bUpdateRunning = true;
    if (!m_engine.StartUpdate()) {
        // No thread: nothing is shown; the button stays disabled until the next detection.
        m_bUpdateRunning = false;
    }
}

bool CUpdateDlg::OnClose() {
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (!m_bUpdateRunning.load()) {
            return true;
        }
        m_bCloseRequested = true;
    }
    Trace("close deferred until the update ends\n");
    // Said where the user looks, without a box that would stand in the update's way.
    m_instructionsLabel.SetWindowText(
        LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::ClosesWhenUpdateEnds));
    return false;
}

bool CUpdateDlg::OnTerminate() {
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        if (!m_bUpdateRunning.load()) {
            return true;
        }
        m_bCloseRequested = true;
        m_bEndRequested = true;
    }
    Trace("end requested: the dialog closes when the update has ended\n");
    if (m_bChangingPad.load()) {
        m_instructionsLabel.SetWindowText(
            LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::ClosesWhenUpdateEnds));
    }
    m_engine.RequestStop();
    return false;
}

bool CUpdateDlg::DetectDevice() {
    const bool found = m_engine.DetectDevice();
    TellPadsThatCannotBeOpened();
    return found;
}

void CUpdateDlg::TellPadsThatCannotBeOpened() {
    std::set<std::string> listed;
    for (const FoundDevice& pad : m_engine.ListDevices()) {
        if (pad.openable) continue;
        listed.insert(pad.path);
        if (m_toldUnopenable.count(pad.path) != 0) continue;
        Trace("gamepad %s cannot be opened: %s\n", pad.path.c_str(), pad.reason.c_str());
        const uint16_t language = m_language.GetUserDefaultUILanguage();
        std::string text = FormatString(LoadDialogText(language, DialogText::PadCannotBeOpened).c_str(),
                                        pad.path.c_str(), pad.reason.c_str());
        if (m_accessHelp == AccessHelp::UdevRule) {
            text += "\n\n" + LoadDialogText(language, DialogText::AccessFixUdevRule);
        }
        ShowBox(text);
    }
    m_toldUnopenable = listed;  // a pad that left is told again when it comes back
}

void CUpdateDlg::TellNotAnsweringAsGamepad() {
    const FoundDevice& device = m_engine.Device();
    Trace("%s does not answer as a gamepad: not updated\n", device.path.c_str());
    ShowBox(FormatString(
        LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::PadNotAnswering).c_str(),
        device.path.c_str(), device.vendorId, device.productId));
}

void CUpdateDlg::RefreshDeviceState() {
    m_updateButton.EnableWindow(DetectDevice());
}

void CUpdateDlg::ShowDeviceVersion(uint32_t word) {
    const std::string title = LoadLocalizedString(TXT_TITLE);
    if (word == kNoValidFirmware) {
        m_window.MessageBox(FormatString("%s", LoadLocalizedString(TXT_INSTRUCTIONS).c_str()), title,
                            MessageBoxButtons::Ok);
        return;
    }
    SetTitle(DeviceVersionTitle(title, word));
}

void CUpdateDlg::QueryDeviceVersion() {
    m_engine.QueryDeviceVersion();
}

// ---- what the engine reports ----

void CUpdateDlg::OnVersionRead(uint32_t word) {
    ShowDeviceVersion(word);
}

std::optional<std::string> CUpdateDlg::ChooseFirmwareFile() {
    if (m_bEndRequested.load()) {
        return std::nullopt;  // the program is ending: nothing more is asked
    }
    FileDialogSettings settings;
    settings.openFile = true;
    settings.defaultExtension = "*.*";
    settings.initialFileName = std::string();
    settings.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    settings.filter = LoadLocalizedString(TXT_FILE_TYPE) + "(*.dat)|*.dat||";
    settings.initialDirectory = InitialDirectory();
    std::string chosen;
    if (m_window.ShowFileDialog(settings, chosen) != IDOK || m_bEndRequested.load()) {
        return std::nullopt;
    }
    return chosen;
}

bool CUpdateDlg::ConfirmUpdate(const UpdateConfirmation& confirmation) {
    if (m_bEndRequested.load()) {
        return false;
    }
    const std::string text =
        ConfirmationText(LoadLocalizedString(TXT_NEW_FIRMWARE), LoadLocalizedString(TXT_CURRENT_IS),
                         confirmation.header, confirmation.deviceVersion);
    const bool confirmed =
        m_window.MessageBox(text, LoadLocalizedString(TXT_TITLE), MessageBoxButtons::OkCancel) != IDCANCEL;
    // An end asked for while the question was open answers it: nothing the user did not finish
    // confirming is written.
    return confirmed && !m_bEndRequested.load();
}

void CUpdateDlg::OnProgress(uint32_t done, uint32_t total) {
    // The bar moves when its whole percent does. Each move is a call the worker waits for on the
    // UI thread; a 1 MiB image has tens of thousands of chunks but only 100 positions to show.
    // The update's first report always moves it, even to the 0 the click left there.
    const int percent = ProgressPercent(done, total);
    if (m_shownPercent < 0 || percent != m_shownPercent) {
        m_progressBar.SetPos(percent);
        m_shownPercent = percent;
    }
}

// The read-back takes as long as the writing did, with the bar at its end: the completion label's
// place says what goes on meanwhile.
void CUpdateDlg::OnVerifyProgress(uint32_t /*done*/, uint32_t /*total*/) {
    if (m_bChecking) {
        return;
    }
    m_bChecking = true;
    m_doneLabel.SetWindowText(
        LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::CheckingFirmware));
    m_doneLabel.ShowWindow(true);
}

void CUpdateDlg::OnReadBackEnded(Verification verification) {
    m_verification = verification;
}

void CUpdateDlg::EndChecking() {
    if (!m_bChecking) {
        return;
    }
    m_bChecking = false;
    m_doneLabel.ShowWindow(false);
    m_doneLabel.SetWindowText(LoadLocalizedString(TXT_UPGRADED));
}

void CUpdateDlg::OnImageSent() {
    m_updateButton.EnableWindow(true);
}

void CUpdateDlg::OnPhase(UpdatePhase phase) {
    if (phase >= UpdatePhase::Erasing) {
        m_bChangingPad = true;
    }
}

void CUpdateDlg::OnMessage(TextOffset message) {
    switch (message) {
        case TXT_UPGRADED: {
            EndChecking();
            std::string text = FormatString("\n %s \n", LoadLocalizedString(TXT_UPGRADED).c_str());
            if (m_verification == Verification::NotVerified) {
                // Upgraded as far as the pad said: the user is told that nothing could be compared.
                text += FormatString(
                    "\n%s\n",
                    LoadDialogText(m_language.GetUserDefaultUILanguage(), DialogText::NotVerified).c_str());
            }
            ShowBox(text);
            m_doneLabel.ShowWindow(true);
            m_progressBar.SetPos(0);
            return;
        }
        case TXT_UPDATE_FAILED:
            EndChecking();
            ShowBox(FormatString("%s\n", LoadLocalizedString(TXT_UPDATE_FAILED).c_str()));
            if (m_engine.DeviceFound()) {
                m_updateButton.EnableWindow(true);
            }
            return;
        case TXT_BOOT_MODE: {
            const std::string text = FormatString("%s\n", LoadLocalizedString(TXT_BOOT_MODE).c_str());
            Trace("%s", text.c_str());
            ShowBox(text);
            return;
        }
        default:
            ShowBox(FormatString("%s\n", LoadLocalizedString(message).c_str()));
            return;
    }
}

void CUpdateDlg::OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) {
    if (outcome.kind == OutcomeKind::Refused && outcome.refusal == RefusalReason::NotAGamepad) {
        TellNotAnsweringAsGamepad();
    }
    EndChecking();
    if (deviceFound) {
        m_updateButton.EnableWindow(*deviceFound);
    }
    bool closeNow = false;
    uint32_t notice = 0;
    {
        std::lock_guard<std::mutex> lock(m_lifeMutex);
        m_bUpdateRunning = false;
        m_bChangingPad = false;
        closeNow = m_bCloseRequested.load();
        notice = m_setAsideNotice;
        m_setAsideNotice = 0;
    }
    if (closeNow) {
        m_window.EndDialog();
        return;
    }
    // After a completed update the title shows what the pad reports now (or the plain title if it
    // has gone); after any update, a notice set aside meanwhile is handled. Both on the UI thread.
    if (outcome.kind == OutcomeKind::Upgraded) {
        notice = DBT_DEVNODES_CHANGED;
    }
    if (notice != 0) {
        m_window.PostDeviceChange(notice);
    }
}

}  // namespace brivon
