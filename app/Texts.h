// Offsets of the user-facing texts inside a text block (see CUpdateDlg::LoadLocalizedString),
// and the string table that holds both blocks.
#pragma once

#include <cstdint>

namespace brivon {

enum TextOffset : int {
    TXT_FILE_TYPE = 3,
    TXT_UPGRADED = 4,
    TXT_NEW_FIRMWARE = 5,
    TXT_TITLE = 6,
    TXT_UPDATE_FAILED = 7,
    TXT_BOOT_MODE = 11,
    TXT_USB_UPDATE = 12,
    TXT_INSTRUCTIONS = 14,
    TXT_CURRENT_IS = 15,
    TXT_NOT_RECOGNIZED = 17,
};

inline constexpr int kTextsPerBlock = 18;
inline constexpr uint32_t kChineseBlockFirstId = 129;   // ids 129..146
inline constexpr uint32_t kEnglishBlockFirstId = 238;   // ids 238..255
inline constexpr uint16_t kStringTableLanguage = 2052;  // every entry is stored under this resource language

// The string table: the UTF-8 text with resource id `id`, or nullptr when no text has that id.
const char* FindStringResource(uint32_t id);

}  // namespace brivon
