// --wait on Windows: the HID class's device notifications. Windows sends them to a window: the
// tool makes a message-only one (never shown, never sent broadcasts), has the Win32 HID system
// register it, and takes its messages while it waits.
#include "cli/ArrivalWatch.h"
#include "common/Trace.h"
#include "platform/windows/Win32.h"
#include "platform/windows/Win32HidSystem.h"

namespace brivon::cli {
namespace {

constexpr const wchar_t* kWindowClass = L"BrivonUpdateCliDeviceNotices";

class DeviceNoticeWatch final : public IArrivalWatch,
                                public IDeviceChangeSink,
                                public win32::INotificationWindow {
  public:
    DeviceNoticeWatch(IHidSystem& hid, IClock& clock) : m_hid(hid), m_clock(clock) {}
    ~DeviceNoticeWatch() override {
        if (m_registered) m_hid.UnregisterNotification();
        if (m_window != nullptr) DestroyWindow(m_window);
    }
    DeviceNoticeWatch(const DeviceNoticeWatch&) = delete;
    DeviceNoticeWatch& operator=(const DeviceNoticeWatch&) = delete;

    // The window and its registration; false when Windows refuses either.
    bool Start() {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);  // the second watch of a process finds it there
        m_window =
            CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
        if (m_window == nullptr) return false;
        SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        m_registered = m_hid.RegisterNotification(this) != 0;
        return m_registered;
    }

    HWND__* NotificationWindow() const override { return m_window; }

    // The notices come as messages to the window; nothing posts them here.
    void PostDeviceChange(uint32_t /*eventType*/) override { m_changed = true; }

    void WaitForChange(uint64_t deadlineUs) override {
        while (!m_changed) {
            const uint64_t now = m_clock.NowUs();
            if (deadlineUs <= now) break;
            const uint64_t ms = (deadlineUs - now + 999) / 1000;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms < 60'000 ? ms : 60'000),
                                      QS_ALLINPUT);
            // The notices are sent messages: taking the queue's messages delivers them too.
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        m_changed = false;
    }

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* watch = reinterpret_cast<DeviceNoticeWatch*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_DEVICECHANGE && watch != nullptr) {
            if (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE) {
                Trace("device notice: %s\n", wParam == DBT_DEVICEARRIVAL ? "arrival" : "removal");
                watch->m_changed = true;
            }
            return TRUE;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    IHidSystem& m_hid;
    IClock& m_clock;
    HWND m_window = nullptr;
    bool m_registered = false;
    bool m_changed = false;
};

}  // namespace

std::unique_ptr<IArrivalWatch> MakeSystemWatch(IHidSystem& hid, IClock& clock) {
    auto watch = std::make_unique<DeviceNoticeWatch>(hid, clock);
    if (watch->Start()) return watch;
    Trace("no device notifications for the HID class; looking for the gamepad every 100 ms\n");
    return nullptr;
}

}  // namespace brivon::cli
