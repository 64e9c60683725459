// UTF-8 <-> UTF-16 at the edge of the Win32 front end, and the file dialog filter.
#include "platform/windows/Utf.h"

#include <gtest/gtest.h>

#include <string>

#include "texts/Texts.h"

namespace brivon::win32 {
namespace {

// The table's texts are UTF-8, so going to UTF-16 and back must give the same bytes for each id of
// both blocks; a loss in either direction shows here.
TEST(Utf, EveryTextOfTheTableSurvivesTheRoundTrip) {
    for (uint32_t first : {kChineseBlockFirstId, kEnglishBlockFirstId}) {
        for (int k = 0; k < kTextsPerBlock; ++k) {
            const char* text = FindStringResource(first + static_cast<uint32_t>(k));
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text) << "id " << first + static_cast<uint32_t>(k);
        }
    }
}

// Each pair is checked both ways, so a row must hold valid text on both sides. The pair outside
// the BMP is U+1F3AE: less 0x10000 it leaves 0xF3AE, whose upper bits 0x3C give 0xD83C and lower
// ten bits 0x3AE give 0xDFAE.
TEST(Utf, ConvertsCodeUnitsExactly) {
    const struct {
        std::string utf8;
        std::wstring utf16;
    } cases[] = {
        {"", L""},
        {"USB \xE5\x8D\x87\xE7\xBA\xA7", L"USB \x5347\x7ea7"},                  // USB 升级
        {"a\r\nb", L"a\r\nb"},                                                  // line ends kept
        {"\xF0\x9F\x8E\xAE", std::wstring{wchar_t(0xD83C), wchar_t(0xDFAE)}},   // outside the BMP: a pair
        {"C:\\\xE5\x9B\xBA\xE4\xBB\xB6\\fw.dat", L"C:\\\x56fa\x4ef6\\fw.dat"},  // a path
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(WideToUtf8(c.utf16), c.utf8);
    }
    EXPECT_EQ(WideToUtf8(static_cast<const wchar_t*>(nullptr)), "");
}

TEST(Utf, InvalidUtf8BecomesReplacementCharacters) {
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the b
    // would join \xFF.
    const std::wstring wide = Utf8ToWide(
        "a\xFF"
        "b");
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xFFFD), L'b'}));
}

TEST(Utf, FileDialogFilterIsNulSeparatedAndDoublyEnded) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, which a plain wide literal would lose at the first
    // one.
    const struct {
        std::string filter;
        std::wstring want;
    } cases[] = {
        {"File type(*.dat)|*.dat||", L"File type(*.dat)\0*.dat\0\0"s},
        {"\xE6\x96\x87\xE4\xBB\xB6(*.dat)|*.dat||", L"\x6587\x4ef6(*.dat)\0*.dat\0\0"s},
        {"a|*.a|b|*.b||", L"a\0*.a\0b\0*.b\0\0"s},
        {"a|*.a", L"a\0*.a\0\0"s},  // an unended list is ended
        {"", L"\0\0"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileDialogFilter(c.filter), c.want) << c.filter;
    }
}

}  // namespace
}  // namespace brivon::win32
