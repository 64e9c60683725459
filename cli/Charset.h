// What the tool writes to a terminal or a log, made safe to show there. Its own sentences are
// UTF-8: a locale of another character set (zh_CN.GB18030) gets them in that one, as a program of
// the system would write them. Strings that come from outside the tool (paths, file names, a
// device's name or reason, a transcript's fields, words of the command line) are marked where they
// are put into a sentence: they go out as their own bytes, never converted as if they were UTF-8,
// so a file name in the locale's character set is shown as the user typed it.
//
// Whatever is not text to show, in either, goes out escaped: control characters (C0 but the line
// ends of the tool's own text, DEL, C1) and byte sequences that are not text in the output
// character set each appear as \xHH per byte (a newline in a file name as \x0a, ESC as \x1b). So
// nothing from outside can move the cursor, retitle the terminal or forge a line. The C locale,
// and a locale the system does not have, are taken as UTF-8, as the terminals of today are.
//
// JSON output and the transcript stay UTF-8 whatever the locale; JSON escapes by its own rules. On
// Windows the output is UTF-8 (cli/Terminal.h), and so is what comes from outside: the command
// line and file names are read as UTF-16 and converted.
#pragma once

#include <string>

namespace brivon::cli {

// `bytes` marked as coming from outside, to be put into a sentence.
std::string Outside(const std::string& bytes);

// The text with every part marked as from outside given back as it came (for JSON).
std::string Unmarked(const std::string& text);

// The text for a terminal or a log under the locale the environment names (LC_ALL, LC_CTYPE,
// LANG): the tool's own UTF-8 in the locale's character set, the parts from outside as their
// bytes, and in both what is not text to show escaped.
std::string ToOutputCharset(const std::string& text);

}  // namespace brivon::cli
