// The tool's texts are UTF-8. A terminal or a log under a locale of another character set
// (zh_CN.GB18030) gets them in that one, as a program of the system would write them; UTF-8
// stays as it is, and so does the C locale's ASCII (a path's bytes pass through unchanged).
// JSON output and the transcript stay UTF-8 whatever the locale.
#pragma once

#include <string>

namespace brivon::cli {

// `utf8` in the character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG).
std::string ToOutputCharset(const std::string& utf8);

}  // namespace brivon::cli
