// The two text blocks: chosen by the UI language through the id alone, and kept
// byte for byte, including their deliberate differences.
#include "texts/Texts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/Harness.h"

namespace brivon::test {
namespace {

// The runs of 15 and 5 blanks are built with std::string so that their length can be read. They
// are part of the text, and a lost or added blank fails the comparison.
const std::string kEnglishInstructions =
    "1. Press and hold L+R+START to power on" + std::string(15, ' ') +
    "controller, LED on the top will blink in red.\r\n\r\n2. Connect to PC via USB cable.\r\n\r\n"
    "3. Click \"USB Update\" button and select firmware" +
    std::string(5, ' ') + "file.";
// The first step has no "1." here although the next two are numbered. The English text numbers all
// three.
const std::string kChineseInstructions =
    "按住 L+R+START 开机，电源指示灯闪烁。\r\n\r\n2. 插入 USB 线。\r\n\r\n3. 点击 USB "
    "升级按钮，选择升级文件升级。";
const std::string kResetHint =
    "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update firmware again";

TEST(LocalizedTexts, OnlyPrcChineseChoosesTheChineseBlock) {
    // Five of the six ids share the low ten bits 0x004 (Chinese) and differ only in the bits
    // above, so a rule that looked at the primary language alone would fail four rows. The title
    // tells the blocks apart: v2.40 is Chinese, v2.30 English.
    struct Case {
        uint16_t language;
        const char* title;
    } cases[] = {
        {0x0804, "Brivon Update v2.40"}, {0x0404, "Brivon Update v2.30"}, {0x0C04, "Brivon Update v2.30"},
        {0x1004, "Brivon Update v2.30"}, {0x0409, "Brivon Update v2.30"}, {0x0004, "Brivon Update v2.30"},
    };
    for (const Case& c : cases) {
        Harness h(c.language);
        h.Start();
        EXPECT_EQ(h.dlg->LoadLocalizedString(TXT_TITLE), c.title) << std::hex << c.language;
    }
}

TEST(LocalizedTexts, BothBlocksByteForByte) {
    // The position in the list is the offset passed to LoadLocalizedString, so the order matters.
    // A list with too few entries would still compile and end in null pointers.
    const char* chinese[kTextsPerBlock] = {
        "搜索",
        "更新",
        "正在更新固件,是否立即停止？",
        "文件类型中显示的内容",
        "升级成功。",
        "升级新固件",
        "Brivon Update v2.40",
        "固件更新失败",
        "正在搜索蓝牙设备",
        "警告",
        "打开蓝牙设备错误",
        "固件更新失败,请将手柄工作在 BOOT 模式",
        "USB 升级",
        "请升级到最新版本",
        kChineseInstructions.c_str(),
        "当前版本为",
        kResetHint.c_str(),
        "固件不匹配！",
    };
    // Offsets 13 and 14 both hold the instructions here, while the Chinese block has a separate
    // text at 13.
    const char* english[kTextsPerBlock] = {
        "Search",
        "Update",
        "The new firmware is updating,and it is turned off",
        "File type",
        "Firmware upgraded!",
        "New firmware",
        "Brivon Update v2.30",
        "Firmware update failure",
        "Searching for Bluetooth devices",
        "warning",
        "Open bluetooth error",
        "Firmware update failure, please handle work in BOOT mode",
        "USB Update",
        kEnglishInstructions.c_str(),
        kEnglishInstructions.c_str(),
        "and current is",
        kResetHint.c_str(),
        "The Firmware not recognized!",
    };
    Harness zh(kLangChinesePrc);
    zh.Start();
    Harness en(kLangEnglishUs);
    en.Start();
    for (int offset = 0; offset < kTextsPerBlock; ++offset) {
        EXPECT_EQ(zh.dlg->LoadLocalizedString(offset), chinese[offset]) << "offset " << offset;
        EXPECT_EQ(en.dlg->LoadLocalizedString(offset), english[offset]) << "offset " << offset;
    }
}

TEST(LocalizedTexts, TableHoldsExactlyTheTwoBlocks) {
    for (uint32_t id = 0; id < 400; ++id) {
        // Each range is 18 ids long, and the sweep also covers the gap between them and the ids on
        // both sides.
        const bool inBlock = (id >= 129 && id <= 146) || (id >= 238 && id <= 255);
        EXPECT_EQ(FindStringResource(id) != nullptr, inBlock) << "id " << id;
    }
}

TEST(LocalizedTexts, MissingTextIsEmpty) {
    Harness h;
    h.Start();
    // The block in use starts at id 238, so offset 18 gives 238 + 18 = 256 and offset -1 gives
    // 237, the ids just outside it.
    EXPECT_EQ(h.dlg->LoadLocalizedString(18), "") << "id 256 holds no text";
    EXPECT_EQ(h.dlg->LoadLocalizedString(-1), "") << "id 237 holds no text";
}

}  // namespace
}  // namespace brivon::test
