#include <gtest/gtest.h>

#include "app/Texts.h"
#include "support/Harness.h"

namespace brivon::test {
namespace {

TEST(LocalizedTexts, LanguageChoosesBlockByIdOnly) {
    struct Case {
        uint16_t language;
        const char* title;
    } cases[] = {
        {0x0804, "Brivon Update v2.40"}, {0x0404, "Brivon Update v2.30"}, {0x0C04, "Brivon Update v2.30"},
        {0x1004, "Brivon Update v2.30"}, {0x0409, "Brivon Update v2.30"}, {0x0000, "Brivon Update v2.30"},
    };
    for (const Case& c : cases) {
        Harness h(c.language);
        h.Start();
        EXPECT_EQ(h.dlg->LoadLocalizedString(TXT_TITLE), c.title) << std::hex << c.language;
    }
}

}  // namespace
}  // namespace brivon::test
