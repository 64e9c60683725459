#include "platform/windows/Utf.h"

#include "platform/windows/Win32.h"

namespace brivon::win32 {

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (needed <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), needed);
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int size = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), needed, nullptr, nullptr);
    return out;
}

std::string WideToUtf8(const wchar_t* text) {
    return text != nullptr ? WideToUtf8(std::wstring(text)) : std::string();
}

std::wstring FileDialogFilter(const std::string& filter) {
    std::wstring out = Utf8ToWide(filter);
    for (wchar_t& c : out) {
        if (c == L'|') c = L'\0';
    }
    // "a|b||" becomes "a\0b\0\0"; make sure the list is ended by two NULs whatever was given.
    while (out.size() < 2 || out[out.size() - 1] != L'\0' || out[out.size() - 2] != L'\0') {
        out.push_back(L'\0');
    }
    return out;
}

}  // namespace brivon::win32
