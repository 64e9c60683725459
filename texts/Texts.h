// The product's texts: two blocks of 18, Chinese and English, in one string table. A text is
// asked for by its offset inside a block; the user's UI language picks the block. The offsets
// in use have names (TXT_...).
#pragma once

#include <cstdint>
#include <string>

#include "ports/UiLanguage.h"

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

// The string table compiled into the program: the UTF-8 text with resource id `id`, or nullptr
// when no text has that id.
const char* FindStringResource(uint32_t id);

// Where the texts are loaded from: the compiled-in table by default; a front end whose platform
// keeps them as resources of the program (Windows) loads them from there.
class IStringResources {
  public:
    virtual ~IStringResources() = default;
    // The text with resource id `id`; empty when there is none.
    virtual std::string Load(uint32_t id) = 0;
};

// The resource id of the text at `offset` for a UI language: the Chinese block for Chinese as
// used in the PRC, the English block for every other language.
inline uint32_t TextResourceId(uint16_t languageId, int offset) {
    const uint32_t base = languageId == kLangChinesePrc ? kChineseBlockFirstId : kEnglishBlockFirstId;
    return base + static_cast<uint32_t>(offset);
}

// The text at `offset` in the block of `languageId`, from `strings` when given, else from the
// compiled-in table; empty when missing.
std::string LoadLocalizedText(uint16_t languageId, int offset, IStringResources* strings = nullptr);

}  // namespace brivon
