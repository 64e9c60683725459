/*
 * Runs the update dialog from a Win32 dialog resource and carries out the controller's window
 * calls on it. DoModal stores the controller and passes this object through DialogBoxParamW;
 * DialogProc ties it to the window handle and hands the messages to HandleMessage, which calls the
 * controller. In the other direction the controller changes title, controls and progress through
 * m_hWnd, which is null outside the dialog's life. EndDialog and PostDeviceChange post private
 * messages, so their work happens on the UI thread.
 */
#include "platform/win32/Win32Dialog.h"

#include <objbase.h>  // COM for the file dialog

#include <vector>

#include "app/DialogTemplate.h"
#include "app/UpdateDlg.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::win32 {
namespace {

// WM_INITDIALOG brings the object pointer that DoModal passed, and it is kept in the window's user
// data for later messages. Some messages, such as WM_SETFONT, arrive earlier; the pointer is still
// null then, and FALSE leaves them to the default handling.
INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* dialog = reinterpret_cast<CWin32Dialog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == WM_INITDIALOG) {
        dialog = reinterpret_cast<CWin32Dialog*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, lParam);
    }
    if (dialog == nullptr) {
        return FALSE;
    }
    return dialog->HandleMessage(hwnd, message, wParam, lParam);
}

// COM for the file dialog on the calling thread (the update worker has none of its own).
class ComScope {
  public:
    // S_FALSE, for a thread that already has COM in this mode, counts as success and must be
    // balanced too. A failure, such as a thread set up in another mode, must not be, hence the
    // flag.
    ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ComScope() {
        if (m_initialised) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    bool m_initialised;
};

}  // namespace

// LoadIconW returns a shared icon, so nothing here destroys it.
CWin32Dialog::CWin32Dialog(HINSTANCE instance)
    : m_hInstance(instance), m_hIcon(LoadIconW(instance, MAKEINTRESOURCEW(IDR_MAINFRAME))) {}

intptr_t CWin32Dialog::DoModal(CUpdateDlg& controller) {
    // Set before the dialog is created, because WM_INITDIALOG already calls the controller while
    // DialogBoxParamW is running.
    m_pController = &controller;
    const INT_PTR result = DialogBoxParamW(m_hInstance, MAKEINTRESOURCEW(IDD_UPDATE_DIALOG), nullptr,
                                           DialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    m_pController = nullptr;
    return result;
}

HWND CWin32Dialog::Control(int id) const {
    if (m_hWnd == nullptr) return nullptr;
    // Compared as 32-bit ids, so the completion label's -1 is found whatever width the
    // system stored it with.
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        // An id stored as 0xFFFFFFFF or as 0xFFFFFFFFFFFFFFFF is cut to the same 32 bits and
        // compares equal to -1.
        if (static_cast<int>(static_cast<uint32_t>(GetWindowLongPtrW(child, GWLP_ID))) == id) {
            return child;
        }
    }
    return nullptr;
}

void CWin32Dialog::SetWindowTitle(const std::string& text) {
    // Called from another thread, this waits until the UI thread has handled WM_SETTEXT, so the UI
    // thread must not block on that caller without serving messages.
    if (m_hWnd != nullptr) SetWindowTextW(m_hWnd, Utf8ToWide(text).c_str());
}

void CWin32Dialog::SetControlText(int controlId, const std::string& text) {
    if (HWND control = Control(controlId)) SetWindowTextW(control, Utf8ToWide(text).c_str());
}

void CWin32Dialog::EnableControl(int controlId, bool enable) {
    if (HWND control = Control(controlId)) EnableWindow(control, enable ? TRUE : FALSE);
}

void CWin32Dialog::ShowControl(int controlId, bool show) {
    if (HWND control = Control(controlId)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

void CWin32Dialog::SetProgressRange(int low, int high) {
    // Both limits share one LPARAM as 16-bit words, so each must lie between 0 and 65535.
    if (HWND bar = Control(IDC_PROGRESS)) SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(low, high));
}

void CWin32Dialog::SetProgressPos(int pos) {
    if (HWND bar = Control(IDC_PROGRESS)) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(pos), 0);
}

int CWin32Dialog::MessageBox(const std::string& text, const std::string& caption, MessageBoxButtons buttons) {
    const UINT type = buttons == MessageBoxButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    const int answer = MessageBoxW(m_hWnd, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(), type);
    return answer == IDCANCEL ? IDCANCEL : IDOK;
}

int CWin32Dialog::ShowFileDialog(const FileDialogSettings& settings, std::string& path) {
    ComScope com;
    const std::wstring filter = FileDialogFilter(settings.filter);
    const std::wstring defaultExtension = Utf8ToWide(settings.defaultExtension);
    const std::wstring initialDirectory = Utf8ToWide(settings.initialDirectory);
    std::vector<wchar_t> file(32768, L'\0');  // room for the longest path Windows allows
    const std::wstring initialName = Utf8ToWide(settings.initialFileName);
    // The buffer carries the suggested name in and the chosen path out. Copying at most 32767
    // characters keeps the last zero as terminator.
    initialName.copy(file.data(), file.size() - 1);

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = initialDirectory.empty() ? nullptr : initialDirectory.c_str();
    ofn.lpstrDefExt = defaultExtension.empty() ? nullptr : defaultExtension.c_str();
    ofn.Flags = settings.flags | OFN_EXPLORER;
    const BOOL chosen = settings.openFile ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    // Cancelling and a dialog that fails to open both end here, with `path` left untouched.
    if (!chosen) {
        return IDCANCEL;
    }
    path = WideToUtf8(file.data());
    return IDOK;
}

void CWin32Dialog::EndDialog() {
    // From the worker: the dialog procedure ends the modal loop on the UI thread.
    if (m_hWnd != nullptr) PostMessageW(m_hWnd, kMsgEndDialog, 0, 0);
}

void CWin32Dialog::PostDeviceChange(uint32_t eventType) {
    if (m_hWnd != nullptr) PostMessageW(m_hWnd, kMsgDeviceChange, eventType, 0);
}

void CWin32Dialog::OnPaint() {
    if (!IsIconic(m_hWnd)) {
        return;
    }
    // Minimised: the icon centred in the client area.
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as painted; without it WM_PAINT would keep coming.
    HDC dc = BeginPaint(m_hWnd, &paint);
    SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(m_hWnd, &client);
    // Adding 1 rounds an odd margin up: a client width of 37 and a 32-pixel icon give (5 + 1) / 2
    // = 3.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, m_hIcon);
    EndPaint(m_hWnd, &paint);
}

void CWin32Dialog::Close() {
    // While an update runs the close waits for its end; the worker then ends the dialog.
    if (m_pController->OnClose() != 0) {
        ::EndDialog(m_hWnd, IDCANCEL);
    }
}

intptr_t CWin32Dialog::HandleMessage(HWND hwnd, unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_INITDIALOG:
            // Stored before OnInitDialog runs, since the window calls the controller makes there
            // do nothing while the handle is null.
            m_hWnd = hwnd;
            SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
            SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
            return m_pController->OnInitDialog();
        case WM_PAINT:
            if (IsIconic(hwnd)) {
                OnPaint();
                return TRUE;
            }
            return FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(m_hIcon);
        case WM_DEVICECHANGE:
            // A dialog procedure's return value just says whether the message was handled, so the
            // controller's answer goes into DWLP_MSGRESULT. WM_QUERYDRAGICON is one of the
            // exceptions whose result is returned directly.
            SetWindowLongPtrW(
                hwnd, DWLP_MSGRESULT,
                m_pController->OnDeviceChange(static_cast<uint32_t>(wParam), static_cast<uintptr_t>(lParam)));
            return TRUE;
        case kMsgDeviceChange:
            m_pController->OnDeviceChange(static_cast<uint32_t>(wParam), 0);
            return TRUE;
        // Posted by the member EndDialog. It skips OnClose, unlike Close, because the controller
        // itself asked for the end.
        case kMsgEndDialog:
            ::EndDialog(hwnd, IDCANCEL);
            return TRUE;
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            if (id == IDC_USB_UPDATE && HIWORD(wParam) == BN_CLICKED) {
                m_pController->OnBnClickedUsbUpdate();
                return TRUE;
            }
            if (id == IDCANCEL || id == IDOK) {  // Esc, Enter: the dialog's own close, as a modal dialog has
                Close();
                return TRUE;
            }
            return FALSE;
        }
        case WM_CLOSE:
            Close();
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace brivon::win32
