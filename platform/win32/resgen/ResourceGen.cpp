// Writes the resources of the Windows build that come from the tool's own data:
// icon 152 as an .ico file (from AppIconPixels) and the string table as a resource
// script fragment (from the core's string table), so the exe carries the very texts
// that every other front end shows. Runs on the build machine.
// Usage: brivon-resgen <output directory>
#include <cstdio>
#include <string>
#include <vector>

#include "app/DialogTemplate.h"
#include "common/Bytes.h"
#include "texts/Texts.h"

namespace {

using brivon::kIconSize;

// .ico: header, one directory entry, then the image as a DIB (height doubled for the
// AND mask) with 32-bit BGRA rows bottom-up and a 1-bit mask set where alpha is 0.
std::vector<uint8_t> BuildIcon() {
    const auto& pixels = brivon::AppIconPixels();
    constexpr size_t kHeader = 6, kEntry = 16, kInfo = 40;
    constexpr size_t kXor = kIconSize * kIconSize * 4;
    constexpr size_t kMaskRow = ((kIconSize + 31) / 32) * 4;
    constexpr size_t kAnd = kMaskRow * kIconSize;
    constexpr size_t kImage = kInfo + kXor + kAnd;
    std::vector<uint8_t> ico(kHeader + kEntry + kImage, 0);
    std::span<uint8_t> b(ico);
    brivon::PutLe16(b, 2, 1);  // type: icon
    brivon::PutLe16(b, 4, 1);  // one image
    ico[6] = kIconSize;
    ico[7] = kIconSize;
    brivon::PutLe16(b, 10, 1);   // planes
    brivon::PutLe16(b, 12, 32);  // bits per pixel
    brivon::PutLe32(b, 14, static_cast<uint32_t>(kImage));
    brivon::PutLe32(b, 18, static_cast<uint32_t>(kHeader + kEntry));
    const size_t info = kHeader + kEntry;
    brivon::PutLe32(b, info + 0, kInfo);
    brivon::PutLe32(b, info + 4, kIconSize);
    brivon::PutLe32(b, info + 8, kIconSize * 2);
    brivon::PutLe16(b, info + 12, 1);
    brivon::PutLe16(b, info + 14, 32);
    brivon::PutLe32(b, info + 20, static_cast<uint32_t>(kXor + kAnd));
    const size_t xorAt = info + kInfo;
    const size_t andAt = xorAt + kXor;
    for (int row = 0; row < kIconSize; ++row) {
        const int src = kIconSize - 1 - row;  // the pixel data runs top to bottom
        for (int x = 0; x < kIconSize; ++x) {
            const size_t from = (static_cast<size_t>(src) * kIconSize + x) * 4;
            const size_t to = xorAt + (static_cast<size_t>(row) * kIconSize + x) * 4;
            for (size_t k = 0; k < 4; ++k) ico[to + k] = pixels[from + k];
            if (pixels[from + 3] == 0) {
                ico[andAt + static_cast<size_t>(row) * kMaskRow + x / 8] |=
                    static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    }
    return ico;
}

// UTF-8 to UTF-16 code units; the table holds valid UTF-8 only.
std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (size_t k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// A wide resource-script string: plain ASCII stays readable, everything else is an
// escape of exactly four hex digits, so no following character can join it.
std::string RcWideLiteral(const std::string& text) {
    std::string out = "L\"";
    for (char16_t u : Utf16(text)) {
        if (u == '"') {
            out += "\"\"";
        } else if (u == '\\') {
            out += "\\\\";
        } else if (u == '\r') {
            out += "\\r";
        } else if (u == '\n') {
            out += "\\n";
        } else if (u >= 0x20 && u < 0x7F) {
            out += static_cast<char>(u);
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%04x", static_cast<unsigned>(u));
            out += esc;
        }
    }
    return out + "\"";
}

std::string BuildStringTable() {
    std::string rc =
        "// Written at build time from the tool's string table (app/StringTable.cpp); do not edit.\n"
        "LANGUAGE 0x04, 0x02\n"
        "STRINGTABLE\nBEGIN\n";
    for (uint32_t first : {brivon::kChineseBlockFirstId, brivon::kEnglishBlockFirstId}) {
        for (int k = 0; k < brivon::kTextsPerBlock; ++k) {
            const uint32_t id = first + static_cast<uint32_t>(k);
            if (const char* text = brivon::FindStringResource(id)) {
                rc += "    " + std::to_string(id) + ", " + RcWideLiteral(text) + "\n";
            }
        }
    }
    return rc + "END\n";
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> ico = BuildIcon();
    const std::string strings = BuildStringTable();
    if (!WriteFile(dir + "/brivon-app.ico", ico.data(), ico.size()) ||
        !WriteFile(dir + "/brivon-strings.rc", strings.data(), strings.size())) {
        std::fprintf(stderr, "brivon-resgen: cannot write to %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
