#include <algorithm>
#include <cstdlib>
#include <string>

#include "ports/UiLanguage.h"

namespace brivon {
namespace {

const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return (value != nullptr && value[0] != '\0') ? value : nullptr;
}

}  // namespace

uint16_t LanguageIdFromLocaleName(const std::string& name) {
    // "zh_CN.UTF-8@variant" -> language "zh", territory "CN".
    const std::string base = name.substr(0, name.find_first_of(".@"));
    const size_t sep = base.find_first_of("_-");
    const std::string language = base.substr(0, sep);
    std::string territory = sep == std::string::npos ? std::string() : base.substr(sep + 1);
    for (char& c : territory) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (language != "zh") {
        return kLangEnglishUs;
    }
    if (territory == "CN") return kLangChinesePrc;
    if (territory == "TW") return 0x0404;
    if (territory == "HK") return 0x0C04;
    if (territory == "SG") return 0x1004;
    if (territory == "MO") return 0x1404;
    return 0x0004;  // Chinese without a territory: not the PRC block's language id
}

uint16_t LanguageIdFromLocaleEnv() {
    // The message locale: LC_ALL, then LC_MESSAGES, then LANG.
    const char* locale = NonEmptyEnv("LC_ALL");
    if (locale == nullptr) locale = NonEmptyEnv("LC_MESSAGES");
    if (locale == nullptr) locale = NonEmptyEnv("LANG");
    const std::string localeName = locale != nullptr ? locale : "C";
    // LANGUAGE (a colon list of preferences) takes precedence, as gettext does, unless the locale
    // is C/POSIX: the first entry in a language the tool has texts in wins ("de:zh_CN" gives
    // Chinese, as there are no German texts); with none, the locale decides.
    if (localeName != "C" && localeName != "POSIX") {
        if (const char* languages = NonEmptyEnv("LANGUAGE")) {
            const std::string list = languages;
            for (size_t start = 0; start <= list.size();) {
                const size_t end = std::min(list.find(':', start), list.size());
                const std::string entry = list.substr(start, end - start);
                start = end + 1;
                if (LanguageIdFromLocaleName(entry) == kLangChinesePrc) return kLangChinesePrc;
                if (entry == "en" || entry.rfind("en_", 0) == 0 || entry.rfind("en.", 0) == 0)
                    return kLangEnglishUs;
            }
        }
    }
    return LanguageIdFromLocaleName(localeName);
}

}  // namespace brivon
