// The machine's HID devices on Windows: the Win32 HID system the dialog uses (SetupAPI listing,
// hid.dll attributes, overlapped reports, the named-mutex pad lock).
#include "cli/RealHidSystem.h"
#include "platform/windows/Win32HidSystem.h"

namespace brivon::cli {

std::unique_ptr<IHidSystem> MakeRealHidSystem() {
    return std::make_unique<win32::CWin32HidSystem>();
}

const char* RealHidBackendName() {
    return "win32-hid";
}

}  // namespace brivon::cli
