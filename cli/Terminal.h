// The terminal, the character set and the language the tool writes in: what differs here between
// the systems is behind these calls, with one source file per system chosen by the build
// (TerminalPosix.cpp, TerminalWin32.cpp).
//
// On a POSIX system a terminal is what isatty() says, and text goes out as bytes in the locale's
// character set (LC_ALL, LC_CTYPE, LANG): the tool's UTF-8 is converted where the locale has
// another one (zh_CN.GB18030), as a program of the system writes its text.
//
// On Windows a terminal is a console. Text reaches a console as UTF-16 (WriteConsoleW), so Chinese
// shows whatever code page the console has (936, 437 or 65001). Written anywhere else (a file, a
// pipe) it is UTF-8, the same bytes as on Linux: the tool's JSON and transcripts are UTF-8 anyway,
// UTF-8 holds every file name Windows can give (the ANSI code page does not), and today's Windows
// tools (Notepad, PowerShell 7, Windows Terminal) read it as such. No byte order mark: a log that
// is appended to, or a line a script reads, must not begin with one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace brivon::cli {

// Whether `stream` is a terminal the user sees (on Windows a console; NUL is not one).
bool IsTerminal(std::FILE* stream);

// Writes `text`, as ToOutputCharset() gives it, to `stream` and flushes it. false when it was not
// written whole, with errno saying why where the system said.
bool WriteText(std::FILE* stream, const std::string& text);

// The user's language, as a Windows language id (0x0804 = Chinese, PRC): on a POSIX system the
// one the locale environment names (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), on Windows the user's
// UI language, as the dialog of each system has it.
uint16_t UserLanguageId();

// The character set text goes out in where it is not UTF-8.
class LocalCharset {
  public:
    virtual ~LocalCharset() = default;
    // The tool's own UTF-8, with nothing left in it to escape, in this character set; a character
    // the set has no form for becomes '?'.
    virtual std::string FromUtf8(const std::string& utf8) = 0;
    // The length of the character of this set that starts at `bytes[at]` (at most 4 bytes) with
    // that character in UTF-8 in `utf8`; 0 when the bytes there are no character of the set.
    virtual size_t CharacterAt(const std::string& bytes, size_t at, std::string& utf8) = 0;
};

// The character set of the locale, made at first use; null where text goes out as UTF-8 (a
// UTF-8 or C locale, a locale the system does not have, and always on Windows).
LocalCharset* OutputCharset();

}  // namespace brivon::cli
