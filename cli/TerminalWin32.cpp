// The terminal on Windows: a console, written as UTF-16 with WriteConsoleW; a file or a pipe gets
// the UTF-8 bytes through stdio, as on Linux.
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "cli/Terminal.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace brivon::cli {
namespace {

// The console `stream` writes to or reads from, or null when it goes elsewhere. GetConsoleMode
// succeeds for a console alone (_isatty is also true for NUL and a serial port).
HANDLE ConsoleOf(std::FILE* stream) {
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) ? handle
                                                                                                : nullptr;
}

// A console takes a bounded amount of text per call on older Windows; pieces of this many UTF-16
// units, none of them ending between the two halves of a surrogate pair.
constexpr size_t kConsolePiece = 4096;

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return ConsoleOf(stream) != nullptr;
}

bool WriteText(std::FILE* stream, const std::string& text) {
    const HANDLE console = ConsoleOf(stream);
    if (console == nullptr) {
        const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        return std::fflush(stream) == 0 && written;
    }
    // Whatever stdio still holds goes first, so that the console shows everything in order.
    std::fflush(stream);
    const std::wstring wide = win32::Utf8ToWide(text);
    for (size_t done = 0; done < wide.size();) {
        size_t piece = std::min(wide.size() - done, kConsolePiece);
        const wchar_t last = wide[done + piece - 1];
        if (piece > 1 && done + piece < wide.size() && last >= 0xD800 && last <= 0xDBFF) --piece;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(piece), &written, nullptr) ||
            written == 0) {
            errno = EIO;
            return false;
        }
        done += written;
    }
    return true;
}

uint16_t UserLanguageId() {
    return GetUserDefaultUILanguage();
}

LocalCharset* OutputCharset() {
    return nullptr;  // UTF-8 where it is bytes, UTF-16 on a console
}

}  // namespace brivon::cli
