// brivon-update.exe: the application object runs the one update dialog modally and
// the process ends when the dialog closes.
#include <cstdio>
#include <memory>
#include <string>

#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "frontend/FrontEnd.h"
#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32Platform.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"
#include "platform/windows/Win32HidSystem.h"

namespace brivon::win32 {
namespace {

// The value of an environment variable, empty when it is not set.
std::wstring EnvironmentValue(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// The HID system of this run: the machine's, or in demo mode (BRIVON_SIMULATE=DEVICE, the
// command-line tool's --simulate grammar) the described simulated gamepad on the real clock.
// Null with `error` when the description is refused.
std::unique_ptr<IHidSystem> MakeHidSystem(std::string& error) {
    const std::wstring simulate = EnvironmentValue(L"BRIVON_SIMULATE");
    if (!simulate.empty()) {
        std::unique_ptr<IHidSystem> hid =
            frontend::MakeSimulatedHidSystem(WideToUtf8(simulate), SystemClock(), error);
        if (hid == nullptr) error = "BRIVON_SIMULATE: " + error;
        return hid;
    }
    return std::make_unique<CWin32HidSystem>();
}

class CUpdateApp {
  public:
    // Builds the dialog, runs it modally and returns 0: the process then ends.
    int InitInstance(HINSTANCE instance) {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
        InitCommonControlsEx(&controls);

        std::string error;
        std::unique_ptr<IHidSystem> hid = MakeHidSystem(error);
        if (hid == nullptr) {
            // A developer's setting: said where a console shows it and in a box where none does.
            std::fprintf(stderr, "brivon-update: %s\n", error.c_str());
            MessageBoxW(nullptr, Utf8ToWide(error).c_str(), L"brivon-update", MB_OK | MB_ICONERROR);
            return 1;
        }
        COutputDebugTraceSink trace;
        SetTraceSink(&trace);
        {
            CWin32UiLanguage language;
            CWin32StringResources strings(instance);
            CWin32Dialog window(instance);
            CUpdateDlg dialog(PlatformPorts{window, *hid, SystemClock(), language, &strings});
            window.DoModal(dialog);
        }  // the controller waits for a worker still ending, then lets go of the channel
        SetTraceSink(nullptr);
        return 0;
    }
};

CUpdateApp theApp;

}  // namespace
}  // namespace brivon::win32

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return brivon::win32::theApp.InitInstance(instance);
}
