// The update dialog on Win32: dialog template 102 run modally with DialogBoxParamW, its
// messages handed to CUpdateDlg, and the window port carried out with Win32 calls.
//
// Threading: calls from the update worker reach the controls as messages sent to them
// (SetDlgItemTextW, SendDlgItemMessageW, EnableWindow, ShowWindow, SetWindowTextW), which
// Windows carries out on the UI thread while the worker waits. Message boxes and the
// file-open dialog are shown by the calling thread itself, owned by the dialog.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/Win32HidSystem.h"
#include "ports/DialogWindow.h"

struct HICON__;
struct HINSTANCE__;

namespace brivon {
class CUpdateDlg;
}

namespace brivon::win32 {

// Private messages of the dialog window.
inline constexpr unsigned kMsgDeviceChange = 0x8000 + 1;  // WM_APP + 1: wParam = event type
inline constexpr unsigned kMsgEndDialog = 0x8000 + 2;     // WM_APP + 2: close once the worker has ended

class CWin32Dialog final : public IDialogWindow, public INotificationWindow {
  public:
    // `instance` holds dialog 102 and icon 152 (the exe, or a test program carrying the same resources).
    explicit CWin32Dialog(HINSTANCE__* instance);
    ~CWin32Dialog() override = default;
    CWin32Dialog(const CWin32Dialog&) = delete;
    CWin32Dialog& operator=(const CWin32Dialog&) = delete;

    // Runs the dialog modally for `controller` until it closes; returns the dialog's result
    // (IDCANCEL after a close, -1 when the dialog could not be made).
    intptr_t DoModal(CUpdateDlg& controller);

    HWND__* Hwnd() const { return m_hWnd; }
    // INotificationWindow: the Win32 HID system registers the dialog's window for device notices.
    HWND__* NotificationWindow() const override { return m_hWnd; }
    HICON__* Icon() const { return m_hIcon; }
    // The child window with control id `id` (-1 included), or null.
    HWND__* Control(int id) const;

    void SetWindowTitle(const std::string& text) override;
    void SetControlText(int controlId, const std::string& text) override;
    void EnableControl(int controlId, bool enable) override;
    void ShowControl(int controlId, bool show) override;
    void SetProgressRange(int low, int high) override;
    void SetProgressPos(int pos) override;
    int MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons) override;
    int ShowFileDialog(const FileDialogSettings& settings, std::string& path) override;
    void EndDialog() override;
    void PostDeviceChange(uint32_t eventType) override;

    // The dialog procedure's work for one message; public for the procedure only.
    intptr_t HandleMessage(HWND__* hwnd, unsigned message, uintptr_t wParam, intptr_t lParam);

  private:
    void OnPaint();
    void Close();

    HINSTANCE__* m_hInstance;
    HICON__* m_hIcon;  // icon 152, loaded with the dialog object
    HWND__* m_hWnd = nullptr;
    CUpdateDlg* m_pController = nullptr;
};

}  // namespace brivon::win32
