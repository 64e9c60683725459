#include "platform/windows/InterfacePath.h"

#include <cctype>

namespace brivon::win32 {
namespace {

// The four hexadecimal digits at `at` of `text`, after `prefix` (compared without case).
bool FieldAt(const std::string& text, size_t at, const char* prefix, uint16_t& value) {
    size_t i = at;
    for (const char* p = prefix; *p != '\0'; ++p, ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != *p) return false;
    }
    unsigned result = 0;
    for (int digit = 0; digit < 4; ++digit, ++i) {
        if (i >= text.size() || std::isxdigit(static_cast<unsigned char>(text[i])) == 0) return false;
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        result = result * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    value = static_cast<uint16_t>(result);
    return true;
}

}  // namespace

bool IdsFromInterfacePath(const std::string& path, uint16_t& vendorId, uint16_t& productId) {
    // "vid_" at the start of the device part of the path: after "#" (the bus "hid#").
    for (size_t hash = path.find('#'); hash != std::string::npos; hash = path.find('#', hash + 1)) {
        uint16_t vendor = 0;
        uint16_t product = 0;
        if (FieldAt(path, hash + 1, "vid_", vendor) && FieldAt(path, hash + 9, "&pid_", product)) {
            vendorId = vendor;
            productId = product;
            return true;
        }
    }
    return false;
}

}  // namespace brivon::win32
