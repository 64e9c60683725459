// The resources compiled into the exe (the same object the tests link) against the tool's
// own data: every string of both blocks under language 2052, dialog template 102 field by
// field, and icon 152 pixel by pixel.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "app/DialogTemplate.h"
#include "common/Bytes.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"
#include "tests/win/StringBlock.h"
#include "texts/Texts.h"

namespace brivon::win32 {
namespace {

constexpr WORD kResourceLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);
static_assert(kResourceLanguage == kStringTableLanguage);

// The bytes of a resource of this test program, empty when it is missing.
std::span<const uint8_t> ResourceBytes(const wchar_t* type, const wchar_t* name, WORD language) {
    return testres::ResourceBytes(GetModuleHandleW(nullptr), type, name, language);
}

// The text with `id` from its string block under `language`; false when the block is missing
// or malformed, or the entry is empty.
bool StringFromBlock(uint32_t id, WORD language, std::wstring& text) {
    const auto block =
        testres::ReadStringBlock(GetModuleHandleW(nullptr), testres::StringBlockNumber(id), language);
    if (!block || (*block)[id % 16].empty()) return false;
    text = (*block)[id % 16];
    return true;
}

TEST(Resources, BothTextBlocksEqualTheCoreTableUnderLanguage2052) {
    for (uint32_t first : {kChineseBlockFirstId, kEnglishBlockFirstId}) {
        for (int k = 0; k < kTextsPerBlock; ++k) {
            const uint32_t id = first + static_cast<uint32_t>(k);
            SCOPED_TRACE("id " + std::to_string(id));
            const char* core = FindStringResource(id);
            ASSERT_NE(core, nullptr);
            std::wstring text;
            ASSERT_TRUE(StringFromBlock(id, kResourceLanguage, text));
            EXPECT_EQ(WideToUtf8(text), core);
            // What a Windows program gets by id alone is the same text.
            wchar_t loaded[512] = {};
            LoadStringW(GetModuleHandleW(nullptr), id, loaded, 512);
            EXPECT_EQ(WideToUtf8(loaded), core);
        }
    }
}

TEST(Resources, NoTextsOutsideTheTwoBlocks) {
    // The English texts sit under 2052 too: nothing is stored under an English language id.
    std::wstring text;
    EXPECT_FALSE(StringFromBlock(kEnglishBlockFirstId, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text));
    for (uint32_t id : {128u, 147u, 160u, 200u, 237u, 256u}) {
        SCOPED_TRACE("id " + std::to_string(id));
        EXPECT_FALSE(StringFromBlock(id, kResourceLanguage, text));
        EXPECT_EQ(FindStringResource(id), nullptr);
    }
}

// A reader of the extended dialog template with every length checked before use.
class TemplateReader {
  public:
    explicit TemplateReader(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
    bool ok() const { return m_ok; }
    uint16_t Word() {
        if (!Need(2)) return 0;
        const uint16_t v = GetLe16(m_bytes, m_at);
        m_at += 2;
        return v;
    }
    uint32_t Dword() {
        if (!Need(4)) return 0;
        const uint32_t v = GetLe32(m_bytes, m_at);
        m_at += 4;
        return v;
    }
    uint8_t Byte() {
        if (!Need(1)) return 0;
        return m_bytes[m_at++];
    }
    std::wstring Text() {
        std::wstring s;
        for (uint16_t c = Word(); m_ok && c != 0; c = Word()) s.push_back(static_cast<wchar_t>(c));
        return s;
    }
    // A name or an ordinal (0xFFFF, then the number): the ordinal comes back as "#n".
    std::wstring NameOrOrdinal() {
        if (!Need(2)) return L"";
        if (GetLe16(m_bytes, m_at) == 0xFFFF) {
            m_at += 2;
            return L"#" + std::to_wstring(Word());
        }
        return Text();
    }
    void AlignDword() { m_at = (m_at + 3) & ~size_t{3}; }

  private:
    bool Need(size_t n) {
        if (m_at + n > m_bytes.size()) m_ok = false;
        return m_ok;
    }
    std::span<const uint8_t> m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

// Predefined control classes may be stored by their atom.
std::string ClassName(const std::wstring& stored) {
    if (stored == L"#128") return "Button";
    if (stored == L"#130") return "Static";
    return WideToUtf8(stored);
}

TEST(Resources, DialogTemplate102IsTheToolsTemplate) {
    const auto bytes =
        ResourceBytes(MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(IDD_UPDATE_DIALOG), kResourceLanguage);
    ASSERT_FALSE(bytes.empty());
    const DialogTemplate& want = UpdateDialogTemplate();
    TemplateReader r(bytes);
    EXPECT_EQ(r.Word(), 1);       // extended template
    EXPECT_EQ(r.Word(), 0xFFFF);  // signature
    r.Dword();                    // help id
    EXPECT_EQ(r.Dword(), want.exStyle);
    EXPECT_EQ(r.Dword(), want.style);
    ASSERT_EQ(r.Word(), want.controls.size());
    EXPECT_EQ(static_cast<int16_t>(r.Word()), want.x);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), want.y);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), want.cx);
    EXPECT_EQ(static_cast<int16_t>(r.Word()), want.cy);
    EXPECT_EQ(r.NameOrOrdinal(), L"");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), L"");  // no class of its own
    EXPECT_EQ(WideToUtf8(r.Text()), want.caption);
    EXPECT_EQ(r.Word(), want.fontPointSize);
    EXPECT_EQ(r.Word(), want.fontWeight);
    EXPECT_EQ(r.Byte() != 0, want.fontItalic);
    EXPECT_EQ(r.Byte(), want.fontCharset);
    EXPECT_EQ(WideToUtf8(r.Text()), want.fontFace);
    for (const DialogControlTemplate& control : want.controls) {
        SCOPED_TRACE("control " + std::to_string(control.id));
        r.AlignDword();
        r.Dword();                 // help id
        EXPECT_EQ(r.Dword(), 0u);  // extended style
        EXPECT_EQ(r.Dword(), control.style);
        EXPECT_EQ(static_cast<int16_t>(r.Word()), control.x);
        EXPECT_EQ(static_cast<int16_t>(r.Word()), control.y);
        EXPECT_EQ(static_cast<int16_t>(r.Word()), control.cx);
        EXPECT_EQ(static_cast<int16_t>(r.Word()), control.cy);
        EXPECT_EQ(static_cast<int32_t>(r.Dword()), control.id);
        EXPECT_STRCASEEQ(ClassName(r.NameOrOrdinal()).c_str(), control.windowClass);
        EXPECT_EQ(WideToUtf8(r.NameOrOrdinal()), control.text);
        const uint16_t extra = r.Word();
        for (uint16_t k = 0; k < extra; ++k) r.Byte();
    }
    EXPECT_TRUE(r.ok()) << "the template ends early";
}

TEST(Resources, Icon152Is32By32At32BitsWithTheToolsPixels) {
    const auto group =
        ResourceBytes(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(IDR_MAINFRAME), kResourceLanguage);
    ASSERT_EQ(group.size(), 6u + 14u);  // header and one entry
    EXPECT_EQ(GetLe16(group, 2), 1);    // icon
    ASSERT_EQ(GetLe16(group, 4), 1);    // one image
    EXPECT_EQ(group[6], kIconSize);
    EXPECT_EQ(group[7], kIconSize);
    EXPECT_EQ(GetLe16(group, 12), 32);  // bits per pixel
    const uint16_t imageId = GetLe16(group, 18);

    const auto image = ResourceBytes(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(imageId), kResourceLanguage);
    const size_t xorBytes = kIconSize * kIconSize * 4;
    ASSERT_GE(image.size(), 40u + xorBytes);
    EXPECT_EQ(GetLe32(image, 4), static_cast<uint32_t>(kIconSize));
    EXPECT_EQ(GetLe32(image, 8), static_cast<uint32_t>(kIconSize * 2));
    EXPECT_EQ(GetLe16(image, 14), 32);
    const auto& pixels = AppIconPixels();
    size_t differing = 0;
    for (int row = 0; row < kIconSize; ++row) {
        for (size_t k = 0; k < static_cast<size_t>(kIconSize) * 4; ++k) {
            const size_t stored =
                40 + static_cast<size_t>(kIconSize - 1 - row) * kIconSize * 4 + k;  // bottom-up
            if (image[stored] != pixels[static_cast<size_t>(row) * kIconSize * 4 + k]) ++differing;
        }
    }
    EXPECT_EQ(differing, 0u);
    // The same icon loads as the window icon.
    EXPECT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME)), nullptr);
}

}  // namespace
}  // namespace brivon::win32
