// brivon-update.exe: the application object runs the one update dialog modally and
// the process ends when the dialog closes.
#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "platform/win32/Win32.h"
#include "platform/win32/Win32Dialog.h"
#include "platform/win32/Win32HidSystem.h"
#include "platform/win32/Win32Platform.h"

namespace brivon::win32 {
namespace {

class CUpdateApp {
  public:
    // Builds the dialog, runs it modally and returns 0: the process then ends.
    int InitInstance(HINSTANCE instance) {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
        InitCommonControlsEx(&controls);

        COutputDebugTraceSink trace;
        SetTraceSink(&trace);
        {
            CWin32HidSystem hid;
            CWin32UiLanguage language;
            CWin32StringResources strings(instance);
            CWin32Dialog window(instance);
            CUpdateDlg dialog(PlatformPorts{window, hid, SystemClock(), language, &strings});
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
