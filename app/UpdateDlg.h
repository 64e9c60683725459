// CUpdateDlg: the update dialog's controller. It owns the HID channel and all state
// of an update; the protocol modules (packet/, flash/) and the firmware selection
// (firmware/) are members defined in their own folders. The front end (Qt, Win32,
// console, tests) gives it a window; it never touches a toolkit itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "app/Controls.h"
#include "firmware/FirmwareFile.h"
#include "firmware/FirmwareSection.h"
#include "flash/FlashProtocol.h"
#include "hid/Hid.h"
#include "ports/Clock.h"
#include "ports/DialogWindow.h"
#include "ports/HidSystem.h"
#include "ports/UiLanguage.h"

namespace brivon {

// Version word: low 16 bits version x 100, high 16 bits beta number.
inline constexpr uint32_t kVersionNotRead = 0x5A5A5A5A;
inline constexpr uint32_t kNoValidFirmware = 0xFFFFFFFF;

// The transfer record of the current update.
struct UpdateInfo {
    uint8_t m_PacketData[128] = {};  // chunk buffer
    uint32_t m_desVersion = 0;       // version word of the chosen section
    uint32_t m_nImageSize = 0;
    uint32_t m_nStartAddress = 0;
    uint32_t m_nBytesSent = 0;
    int32_t m_nSectionOffset = 0;
};

// How the last update ended, for front ends that report it (the command-line tool). The
// dialog itself shows only what each flow shows.
enum class UpdateOutcome : int {
    NotRun = 0,  // no update since start, or one still running
    Upgraded,    // "Firmware upgraded!" was shown
    Declined,    // no file chosen, the file refused, or the user declined the confirmation
    Failed,      // the update began and did not complete
};

// The window title that shows a device version word: `title` followed directly by
// "(GamePad V3.10 beta2)" or "(GamePad V3.00)". Not for 0xFFFFFFFF, which has no figures.
std::string DeviceVersionTitle(const std::string& title, uint32_t word);

// Everything the controller needs from the platform.
struct PlatformPorts {
    IDialogWindow& window;
    IHidSystem& hid;
    IClock& clock;
    IUiLanguage& language;
};

class CUpdateDlg {
  public:
    explicit CUpdateDlg(const PlatformPorts& ports);
    virtual ~CUpdateDlg();
    CUpdateDlg(const CUpdateDlg&) = delete;
    CUpdateDlg& operator=(const CUpdateDlg&) = delete;

    // ---- dialog controller ----
    int OnInitDialog();
    int OnDeviceChange(uint32_t eventType, uintptr_t data);
    void OnBnClickedUsbUpdate();
    void RefreshDeviceState();
    void ShowDeviceVersion(uint32_t word);
    void QueryDeviceVersion();
    // The text at `offset` of the block of the user's UI language; empty when missing.
    std::string LoadLocalizedString(int offset) const;

    // The user asks to close the dialog. 1 = close now. 0 = an update is running: the close is
    // carried out (window EndDialog) once the worker has ended, so nothing the worker uses is
    // freed and no write is cut off.
    int OnClose();
    // True from the click that started a worker until that worker has ended.
    bool IsUpdateRunning() const { return m_bWorkerRunning.load(); }
    // Waits until the current worker (if any) has ended. Not to be called from the worker.
    void WaitForWorker();

    // ---- firmware selection ----
    int SelectFirmwareFile();

    // ---- packet protocol ----
    void SendFirmwarePacket(uint8_t code, const uint8_t* payload = nullptr, int32_t length = 0);
    void SendFirmwareInfo(const UpdateInfo& info);
    void SendFirmwareData(const uint8_t* data, int32_t length);
    void ReadPacketVersion();
    void OnPacketMessage(const uint8_t* frame, uint16_t length);
    void OnVerificationId(const uint8_t* record);
    void OnFirmwareMessage(const uint8_t* body);
    void StopPacketUpdate();
    void ReportUpdateFailure();
    void PacketUpdate();  // body of Usb_UpdateThread

    // ---- flash command protocol ----
    int IsGroupChip(uint32_t chipId) const { return brivon::IsGroupChip(chipId); }
    uint16_t CalcCrc16(const uint8_t* bytes, int32_t length) const {
        return brivon::CalcCrc16(bytes, length);
    }
    int SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                         uint16_t command, int withCrc);
    int ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address);
    int ReadChipId(uint8_t* buffer, uint32_t count);
    int EraseFlash(uint32_t address, uint32_t size);
    int EraseFlashPolled(uint32_t address, uint32_t size);
    int WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size, int image);
    int RunFirmware();
    void ReadFlashDeviceInfo();
    void FlashUpdate();
    int WriteVersionStamp();

    // ---- state ----
    CHid m_hid;
    UpdateInfo m_updateInfo;
    FirmwareSectionHeader m_fwHeader;
    std::string m_strFirmwarePath;
    CFirmwareFile m_firmwareFile;
    MemoryMap m_memMap;
    uint16_t m_nFirmwareFamily = 0;
    uint8_t m_nFirmwareVariant = 0;
    uint32_t m_nChipId = 0;
    // Packet devices: set when this update's last image piece went out; the device's next data
    // request is then answered with the finish command. Cleared when the update ends.
    std::atomic<bool> m_bPacketTransferDone{false};
    // Set by the update flows before their worker ends; reset at each click.
    std::atomic<UpdateOutcome> m_updateOutcome{UpdateOutcome::NotRun};

    IDialogWindow& Window() const { return m_window; }
    IClock& Clock() const { return m_clock; }

  private:
    void SetTitle(const std::string& text);
    // Starts the worker for the device family; false when no thread could be started.
    bool StartWorker(bool flashCommand);

    IDialogWindow& m_window;
    IClock& m_clock;
    IUiLanguage& m_language;

    CDialogControl m_updateButton;
    CDialogControl m_progressBar;
    CDialogControl m_doneLabel;
    CDialogControl m_instructionsLabel;

    std::thread m_worker;
    std::atomic<bool> m_bWorkerRunning{false};
    std::atomic<bool> m_bCloseRequested{false};
    std::mutex m_lifeMutex;  // orders a close request against the worker's end
};

// Worker thread entry points; the parameter is not used.
unsigned long FlashUpdateThread(void* parameter);
unsigned long Usb_UpdateThread(void* parameter);

}  // namespace brivon
