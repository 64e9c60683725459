// The user's UI language as a 16-bit Windows language id (0x0804 = Chinese, PRC).
#pragma once

#include <cstdint>
#include <string>

namespace brivon {

inline constexpr uint16_t kLangChinesePrc = 0x0804;
inline constexpr uint16_t kLangEnglishUs = 0x0409;

class IUiLanguage {
  public:
    virtual ~IUiLanguage() = default;
    virtual uint16_t GetUserDefaultUILanguage() = 0;
};

// A fixed language, for tests and for front ends that decide once.
class FixedUiLanguage final : public IUiLanguage {
  public:
    explicit FixedUiLanguage(uint16_t id) : m_id(id) {}
    uint16_t GetUserDefaultUILanguage() override { return m_id; }

  private:
    uint16_t m_id;
};

// The language id that POSIX locale settings name: LC_ALL, then LC_MESSAGES, then LANG
// (the first one set and not empty), with LANGUAGE's first entry taking precedence when
// the locale is not "C"/"POSIX". zh_CN gives 0x0804, zh_TW 0x0404, zh_HK 0x0C04, zh_SG 0x1004,
// everything else English (0x0409).
uint16_t LanguageIdFromLocaleEnv();
// The same rule applied to one locale name such as "zh_CN.UTF-8".
uint16_t LanguageIdFromLocaleName(const std::string& name);

// The UI language the locale environment names, asked again at every call (front ends on POSIX
// systems).
class LocaleUiLanguage final : public IUiLanguage {
  public:
    uint16_t GetUserDefaultUILanguage() override { return LanguageIdFromLocaleEnv(); }
};

}  // namespace brivon
