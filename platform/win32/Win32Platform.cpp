#include "platform/win32/Win32Platform.h"

#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::win32 {

uint16_t CWin32UiLanguage::GetUserDefaultUILanguage() {
    return ::GetUserDefaultUILanguage();
}

std::string CWin32StringResources::Load(uint32_t id) {
    // With no buffer, LoadStringW hands out the text where it lies in the resource (counted,
    // not ended by a NUL): no length limit, nothing copied twice.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(m_module, id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return std::string();
    }
    return WideToUtf8(std::wstring(text, static_cast<size_t>(length)));
}

void COutputDebugTraceSink::Write(const std::string& text) {
    OutputDebugStringW(Utf8ToWide(text).c_str());
}

}  // namespace brivon::win32
