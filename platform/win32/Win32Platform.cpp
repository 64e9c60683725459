#include "platform/win32/Win32Platform.h"

#include "platform/win32/Utf.h"
#include "platform/win32/Win32.h"

namespace brivon::win32 {

uint16_t CWin32UiLanguage::GetUserDefaultUILanguage() {
    return ::GetUserDefaultUILanguage();
}

void COutputDebugTraceSink::Write(const std::string& text) {
    OutputDebugStringW(Utf8ToWide(text).c_str());
}

}  // namespace brivon::win32
