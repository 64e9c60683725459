// UTF-8 (the tool's texts and paths) to and from UTF-16 (every Windows call). Only the
// Windows front end converts; the core sees UTF-8 alone.
#pragma once

#include <string>

namespace brivon::win32 {

// Invalid sequences become U+FFFD; an empty input gives an empty output.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text);

// The file dialog filter in the tool's form, "description|pattern|...||", as Windows wants
// it: the same fields separated and ended by NUL characters, the list ended by two.
std::wstring FileDialogFilter(const std::string& filter);

}  // namespace brivon::win32
