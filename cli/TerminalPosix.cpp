// The terminal on a POSIX system: isatty(), bytes through stdio, the locale's character set
// through iconv.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "cli/Terminal.h"
#include "ports/UiLanguage.h"

namespace brivon::cli {
namespace {

// The length of the UTF-8 sequence a lead byte begins (the text converted is valid UTF-8).
size_t SequenceLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The locale's character set, and the conversions to and from it; made only when it is not UTF-8.
class IconvCharset final : public LocalCharset {
  public:
    // Not valid when the system cannot convert between the two.
    explicit IconvCharset(const std::string& codeset)
        : m_toLocal(::iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8")),
          m_fromLocal(::iconv_open("UTF-8", codeset.c_str())) {}
    ~IconvCharset() override {
        for (iconv_t cd : {m_toLocal, m_fromLocal}) {
            if (IsOpen(cd)) ::iconv_close(cd);
        }
    }
    IconvCharset(const IconvCharset&) = delete;
    IconvCharset& operator=(const IconvCharset&) = delete;

    bool Valid() const { return IsOpen(m_toLocal) && IsOpen(m_fromLocal); }

    std::string FromUtf8(const std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::iconv(m_toLocal, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(utf8.size() * 2);
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char buffer[256];
        while (inLeft > 0) {
            char* to = buffer;
            size_t toLeft = sizeof buffer;
            const size_t done = ::iconv(m_toLocal, &in, &inLeft, &to, &toLeft);
            out.append(buffer, static_cast<size_t>(to - buffer));
            if (done == static_cast<size_t>(-1) && errno != E2BIG) {
                // A character the locale's set has no form for.
                const size_t n = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
                out.push_back('?');
                in += n;
                inLeft -= n;
            }
        }
        return out;
    }

    size_t CharacterAt(const std::string& bytes, size_t at, std::string& utf8) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t length = 1; length <= 4 && at + length <= bytes.size(); ++length) {
            ::iconv(m_fromLocal, nullptr, nullptr, nullptr, nullptr);
            char* in = const_cast<char*>(bytes.data() + at);
            size_t inLeft = length;
            char converted[8];
            char* to = converted;
            size_t toLeft = sizeof converted;
            if (::iconv(m_fromLocal, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) {
                utf8.assign(converted, static_cast<size_t>(to - converted));
                return length;
            }
            if (errno != EINVAL) return 0;  // not a character of the set; EINVAL: cut short so far
        }
        return 0;
    }

  private:
    static bool IsOpen(iconv_t cd) { return cd != reinterpret_cast<iconv_t>(-1); }

    iconv_t m_toLocal;
    iconv_t m_fromLocal;
    std::mutex m_mutex;
};

// The locale's character set when it is not UTF-8 and the system converts to and from it.
std::unique_ptr<IconvCharset> MakeLocaleCharset() {
    const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return nullptr;  // not on this system: UTF-8
    const std::string codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
    if (codeset.empty() || codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return nullptr;
    auto charset = std::make_unique<IconvCharset>(codeset);
    return charset->Valid() ? std::move(charset) : nullptr;
}

}  // namespace

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

bool WriteText(std::FILE* stream, const std::string& text) {
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fflush(stream) == 0 && written;
}

uint16_t UserLanguageId() {
    return LanguageIdFromLocaleEnv();
}

LocalCharset* OutputCharset() {
    // Made once and kept for the life of the process, as the locale is.
    static const std::unique_ptr<IconvCharset> charset = MakeLocaleCharset();
    return charset.get();
}

}  // namespace brivon::cli
