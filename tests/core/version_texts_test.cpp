// The figures around the product's texts: the title with the pad's version and the version
// confirmation, written with a decimal point whatever locale the process runs in. A toolkit
// switches the C library to the user's locale (Qt does at start); under de_DE the library writes
// a decimal comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "common/VersionWord.h"
#include "update/VersionTexts.h"

namespace brivon::test {
namespace {

// Runs the cases in the C locale and again under a locale with a decimal comma.
class VersionTextsInLocales : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        const char* name = GetParam();
        saved = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, name) == nullptr) {
#ifdef _WIN32
            GTEST_SKIP() << "Windows' C library names its locales otherwise";
#else
            FAIL() << "locale " << name << " is missing: scripts/setup-deps.sh makes it";
#endif
        }
    }
    void TearDown() override {
        std::setlocale(LC_ALL, saved.c_str());
    }
    std::string saved;
};

TEST_P(VersionTextsInLocales, FiguresHaveADecimalPoint) {
    struct Case {
        uint32_t word;
        const char* title;
    } cases[] = {
        {130, "T(GamePad V1.30)"},
        {MakeVersionWord(310, 2), "T(GamePad V3.10 beta2)"},
        {5, "T(GamePad V0.05)"},
        {65535, "T(GamePad V655.35)"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceVersionTitle("T", c.word), c.title);

    FirmwareSectionHeader file;
    file.version = 137;
    file.beta = 2;
    EXPECT_EQ(ConfirmationText("New firmware", "and current is", file, 130),
              "New firmware 1.37 beta2 and current is 1.30\n");
    file.beta = 0;
    EXPECT_EQ(ConfirmationText("New firmware", "and current is", file, MakeVersionWord(1207, 1)),
              "New firmware 1.37 and current is 12.07 beta1\n");
    EXPECT_EQ(ConfirmationText("New firmware", "and current is", file, kVersionNotRead),
              "New firmware 1.37\n");
}

INSTANTIATE_TEST_SUITE_P(Locales, VersionTextsInLocales, ::testing::Values("C", "de_DE.UTF-8"));

// The locale really does write a comma: the cases above would not catch a formatter that used it.
TEST(VersionTextsInLocales, TheDecimalCommaLocaleWritesAComma) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows' C library names its locales otherwise";
#else
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup-deps.sh makes it";
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1.3);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(text, "1,30");
#endif
}

}  // namespace
}  // namespace brivon::test
