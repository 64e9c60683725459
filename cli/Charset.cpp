#include "cli/Charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace brivon::cli {
namespace {

// The conversion from UTF-8 to the locale's character set, made at first use; none when the
// locale is UTF-8 or plain ASCII or the system cannot convert to its character set.
class Converter {
  public:
    Converter() {
        const locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (locale == static_cast<locale_t>(nullptr)) return;
        const std::string codeset = ::nl_langinfo_l(CODESET, locale);
        ::freelocale(locale);
        if (codeset.empty() || codeset == "UTF-8" || codeset == "ANSI_X3.4-1968") return;
        m_iconv = ::iconv_open((codeset + "//TRANSLIT").c_str(), "UTF-8");
    }
    ~Converter() {
        if (Active()) ::iconv_close(m_iconv);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Active() const { return m_iconv != reinterpret_cast<iconv_t>(-1); }

    std::string Convert(const std::string& utf8) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(utf8.size() * 2);
        char* in = const_cast<char*>(utf8.data());
        size_t inLeft = utf8.size();
        char buffer[256];
        while (inLeft > 0) {
            char* to = buffer;
            size_t toLeft = sizeof buffer;
            const size_t done = ::iconv(m_iconv, &in, &inLeft, &to, &toLeft);
            out.append(buffer, static_cast<size_t>(to - buffer));
            if (done == static_cast<size_t>(-1) && errno != E2BIG) {
                // Bytes that are not UTF-8 (a path of odd bytes) go out as they are.
                out.push_back(*in);
                ++in;
                --inLeft;
            }
        }
        return out;
    }

  private:
    iconv_t m_iconv = reinterpret_cast<iconv_t>(-1);
    std::mutex m_mutex;
};

}  // namespace

std::string ToOutputCharset(const std::string& utf8) {
    static Converter converter;
    return converter.Active() ? converter.Convert(utf8) : utf8;
}

}  // namespace brivon::cli
