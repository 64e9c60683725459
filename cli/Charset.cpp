#include "cli/Charset.h"

#include <cstdint>

#include "cli/Terminal.h"

namespace brivon::cli {
namespace {

// A part from outside travels inside a sentence as hexadecimal digits between two bytes that
// UTF-8 never holds, so nothing it carries is taken for the tool's own text on the way.
constexpr char kOpen = '\xFE';
constexpr char kClose = '\xFF';
constexpr char kHexDigits[] = "0123456789abcdef";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void AppendEscaped(std::string& out, unsigned char byte) {
    out += "\\x";
    out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
}

void AppendEscaped(std::string& out, const char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
}

// Not text to show: C0 (but the line ends and tabs of the tool's own text), DEL and C1.
bool IsControl(uint32_t codePoint, bool ownText) {
    if (ownText && (codePoint == '\n' || codePoint == '\t')) return false;
    return codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
}

// The length of the UTF-8 sequence at `text[at]` and its code point; 0 when the bytes there are
// not one (a stray continuation byte, a sequence cut short, an overlong form, a surrogate).
size_t Utf8Sequence(const char* text, size_t size, size_t at, uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (size - at < length) return 0;
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// UTF-8 as it is shown: each byte of what is not text to show escaped.
void AppendShownUtf8(std::string& out, const char* text, size_t size, bool ownText) {
    for (size_t i = 0; i < size;) {
        uint32_t codePoint = 0;
        const size_t n = Utf8Sequence(text, size, i, codePoint);
        if (n == 0) {
            AppendEscaped(out, static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (IsControl(codePoint, ownText)) {
            AppendEscaped(out, text + i, n);
        } else {
            out.append(text + i, n);
        }
        i += n;
    }
}

// Bytes from outside, taken as text in the locale's character set, as they are shown: each
// character that is one of the set's and not a control character as it came, every other byte
// escaped.
void AppendShownLocal(std::string& out, const std::string& bytes, LocalCharset& charset) {
    for (size_t i = 0; i < bytes.size();) {
        std::string utf8;
        size_t n = charset.CharacterAt(bytes, i, utf8);
        uint32_t codePoint = 0;
        if (n != 0 && Utf8Sequence(utf8.data(), utf8.size(), 0, codePoint) != utf8.size()) n = 0;
        if (n == 0) {
            AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (IsControl(codePoint, false)) {
            AppendEscaped(out, bytes.data() + i, n);
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
}

// Walks `text`: `own` gets each run of the tool's own text, `outside` each part from outside as
// it came (a marker that is not whole is left to the tool's own text).
template <class Own, class Outside>
void Walk(const std::string& text, Own own, Outside outside) {
    size_t from = 0;
    for (size_t at = text.find(kOpen); at != std::string::npos; at = text.find(kOpen, at + 1)) {
        const size_t end = text.find(kClose, at + 1);
        if (end == std::string::npos || (end - at - 1) % 2 != 0) continue;
        std::string bytes;
        bool hex = true;
        for (size_t i = at + 1; i < end && hex; i += 2) {
            const int hi = HexValue(text[i]);
            const int lo = HexValue(text[i + 1]);
            hex = hi >= 0 && lo >= 0;
            bytes.push_back(static_cast<char>(hi << 4 | lo));
        }
        if (!hex) continue;
        own(text.substr(from, at - from));
        outside(bytes);
        from = end + 1;
        at = end;
    }
    own(text.substr(from));
}

}  // namespace

std::string Outside(const std::string& bytes) {
    std::string marked;
    marked.reserve(bytes.size() * 2 + 2);
    marked.push_back(kOpen);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        marked.push_back(kHexDigits[byte >> 4]);
        marked.push_back(kHexDigits[byte & 0x0F]);
    }
    marked.push_back(kClose);
    return marked;
}

std::string Unmarked(const std::string& text) {
    if (text.find(kOpen) == std::string::npos) return text;
    std::string out;
    Walk(
        text, [&out](const std::string& own) { out += own; },
        [&out](const std::string& bytes) { out += bytes; });
    return out;
}

std::string ToOutputCharset(const std::string& text) {
    LocalCharset* const charset = OutputCharset();
    std::string out;
    out.reserve(text.size());
    Walk(
        text,
        [&](const std::string& own) {
            if (charset == nullptr) {
                AppendShownUtf8(out, own.data(), own.size(), true);
                return;
            }
            std::string shown;
            AppendShownUtf8(shown, own.data(), own.size(), true);
            out += charset->FromUtf8(shown);
        },
        [&](const std::string& bytes) {
            if (charset == nullptr) {
                AppendShownUtf8(out, bytes.data(), bytes.size(), false);
            } else {
                AppendShownLocal(out, bytes, *charset);
            }
        });
    return out;
}

}  // namespace brivon::cli
