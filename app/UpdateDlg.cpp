#include "app/UpdateDlg.h"

#include <cstring>

#include "app/Texts.h"
#include "app/UpdateState.h"
#include "common/Trace.h"
#include "packet/PacketProtocol.h"

namespace brivon {

std::string DeviceVersionTitle(const std::string& title, uint32_t word) {
    const double version = static_cast<double>(word & 0xFFFF) / 100;
    const int beta = static_cast<int>(word >> 16);
    if (beta != 0) {
        return FormatString("%s(GamePad V%0.2f beta%d)", title.c_str(), version, beta);
    }
    return FormatString("%s(GamePad V%0.2f)", title.c_str(), version);
}

CUpdateDlg::CUpdateDlg(const PlatformPorts& ports)
    : m_hid(ports.hid),
      m_window(ports.window),
      m_clock(ports.clock),
      m_language(ports.language),
      m_updateButton(ports.window, IDC_USB_UPDATE),
      m_progressBar(ports.window, IDC_PROGRESS),
      m_doneLabel(ports.window, IDC_DONE_LABEL),
      m_instructionsLabel(ports.window, IDC_INSTRUCTIONS) {
    // One dialog per process: its construction is where the process-wide state starts.
    g_pUpdateDlg = this;
    ResetProcessState();
}

CUpdateDlg::~CUpdateDlg() {
    WaitForWorker();
    m_firmwareFile.Close();
    g_pUpdateButton = nullptr;
    g_pProgressBar = nullptr;
    g_pDoneLabel = nullptr;
    g_pInstructionsLabel = nullptr;
    if (g_pUpdateDlg == this) {
        g_pUpdateDlg = nullptr;
    }
}

std::string CUpdateDlg::LoadLocalizedString(int offset) const {
    const uint32_t base = m_language.GetUserDefaultUILanguage() == kLangChinesePrc ? kChineseBlockFirstId
                                                                                   : kEnglishBlockFirstId;
    const char* text = FindStringResource(base + static_cast<uint32_t>(offset));
    return text != nullptr ? std::string(text) : std::string();
}

void CUpdateDlg::SetTitle(const std::string& text) {
    m_window.SetWindowTitle(text);
}

int CUpdateDlg::OnInitDialog() {
    g_pUpdateButton = &m_updateButton;
    g_pProgressBar = &m_progressBar;
    g_pDoneLabel = &m_doneLabel;
    g_pDoneLabel->ShowWindow(false);
    g_pDoneLabel->SetWindowText(LoadLocalizedString(TXT_UPGRADED));
    g_pInstructionsLabel = &m_instructionsLabel;
    g_pInstructionsLabel->SetWindowText(LoadLocalizedString(TXT_INSTRUCTIONS));
    g_pProgressBar->SetRange(0, 100);
    g_pProgressBar->SetPos(0);
    m_updateInfo = UpdateInfo{};
    m_fwHeader = FirmwareSectionHeader{};
    g_bStopped = 1;
    g_pUpdateButton->SetWindowText(LoadLocalizedString(TXT_USB_UPDATE));
    m_hid.m_hNotifyWnd = &m_window;
    g_nDevVersion = kVersionNotRead;
    if (m_hid.DetectDevice() != 0) {
        g_pUpdateButton->EnableWindow(true);
        QueryDeviceVersion();
    } else {
        g_pUpdateButton->EnableWindow(false);
    }
    g_nPacketState = 3;
    // After the version query: at start the title never carries the version.
    SetTitle(LoadLocalizedString(TXT_TITLE));
    return 1;
}

int CUpdateDlg::OnDeviceChange(uint32_t eventType, uintptr_t /*data*/) {
    const uint32_t event = eventType & 0xFFFF;
    if (event != DBT_DEVNODES_CHANGED && event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) {
        return 1;
    }
    if (m_bWorkerRunning.load()) {
        // The worker owns the channel, the detection results and the button until it ends;
        // it re-detects the device itself at its end.
        Trace("device change 0x%x ignored while an update runs\n", event);
        return 1;
    }
    const int found = m_hid.DetectDevice();
    if (event == DBT_DEVNODES_CHANGED || event == DBT_DEVICEARRIVAL) {
        if (found != 0) {
            g_pUpdateButton->EnableWindow(true);
            QueryDeviceVersion();
        } else if (event == DBT_DEVNODES_CHANGED) {
            g_pUpdateButton->EnableWindow(false);
            SetTitle(LoadLocalizedString(TXT_TITLE));
        }
    } else if (found == 0) {  // DBT_DEVICEREMOVECOMPLETE
        g_pUpdateButton->EnableWindow(false);
        const std::string title = LoadLocalizedString(TXT_TITLE);
        Trace("%s", title.c_str());
        SetTitle(title);
    }
    return 1;
}

void CUpdateDlg::OnBnClickedUsbUpdate() {
    // One worker at a time; and once a close was asked for, the dialog is on its way out: a new
    // update would have the UI thread join a worker that waits for the UI thread to end the dialog.
    if (m_bWorkerRunning.load() || m_bCloseRequested.load()) {
        return;
    }
    g_pDoneLabel->ShowWindow(false);
    if (m_hid.Open() == 0) {
        return;
    }
    g_bStopped = 0;
    g_pUpdateButton->EnableWindow(false);
    g_pProgressBar->SetPos(0);
    StartWorker(g_bFlashCommandDevice.load() == 1);
}

bool CUpdateDlg::StartWorker(bool flashCommand) {
    if (m_worker.joinable()) {
        m_worker.join();  // the previous worker has ended (or is returning)
    }
    m_bWorkerRunning = true;
    m_updateOutcome = UpdateOutcome::NotRun;
    try {
        m_worker = std::thread([this, flashCommand] {
            if (flashCommand) {
                FlashUpdateThread(nullptr);
            } else {
                Usb_UpdateThread(nullptr);
            }
            bool closeNow = false;
            {
                std::lock_guard<std::mutex> lock(m_lifeMutex);
                m_bWorkerRunning = false;
                closeNow = m_bCloseRequested.load();
            }
            if (closeNow) {
                m_window.EndDialog();
            }
        });
    } catch (...) {
        // No thread: nothing is shown; the button stays disabled until the next detection.
        m_bWorkerRunning = false;
        return false;
    }
    return true;
}

void CUpdateDlg::WaitForWorker() {
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) {
        m_worker.join();
    }
}

int CUpdateDlg::OnClose() {
    std::lock_guard<std::mutex> lock(m_lifeMutex);
    if (m_bWorkerRunning.load()) {
        m_bCloseRequested = true;
        Trace("close deferred until the update ends\n");
        return 0;
    }
    return 1;
}

void CUpdateDlg::RefreshDeviceState() {
    if (m_hid.DetectDevice() != 0) {
        g_pUpdateButton->EnableWindow(true);
    } else {
        g_pUpdateButton->EnableWindow(false);
    }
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
    g_nDevVersion = kVersionNotRead;
    if (m_hid.Open() == 0) {
        return;
    }
    if (g_bFlashCommandDevice.load() == 1) {
        ReadFlashDeviceInfo();
    } else {
        ReadPacketVersion();
    }
}

}  // namespace brivon
