// Chip identification, memory map and version read of flash-command devices, and the
// version in the window title.
#include <gtest/gtest.h>

#include "common/Bytes.h"
#include "support/FlashFrames.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

constexpr const char* kTitle = "Brivon Update v2.30";

TEST(FlashDeviceInfo, ChipIdChoosesTheMemoryMap) {
    struct Case {
        uint32_t chip;
        MemoryMap map;
    } cases[] = {
        {0x3009, {0x08003400, 0x08003434}}, {0x3010, {0x01018000, 0x01017040}},
        {0x3011, {0x01018000, 0x01017040}}, {0x5006, {0x01018000, 0x01017040}},
        {0x5111, {0x01018000, 0x01017040}}, {0x5112, {0x01018000, 0x01017040}},
        {0x6006, {0x01018000, 0x01017040}}, {0x6007, {0x01018000, 0x01017040}},
        {0x1234, {0x08014000, 0x08014034}}, {0x0000, {0x08014000, 0x08014034}},
        {0x3008, {0x08014000, 0x08014034}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "chip 0x" << c.chip);
        Harness h;
        h.AddFlashPad(c.chip, 0x0000012C, PadPlug().At(kFlashPath).Absent());
        CUpdateDlg& dlg = h.Start();
        h.Plug(kFlashPath);
        EXPECT_EQ(EngineParts::Flash(dlg.Engine()).ChipId(), c.chip);
        EXPECT_EQ(EngineParts::Flash(dlg.Engine()).Map().flashBase, c.map.flashBase);
        EXPECT_EQ(EngineParts::Flash(dlg.Engine()).Map().versionAddress, c.map.versionAddress);
        // One chip-id read, then the version read at the map's version address.
        const std::vector<sim::Report> frames = h.Written();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(FrameCommand(frames[0]), FLASH_CMD_CHIP_ID);
        EXPECT_EQ(FrameCommand(frames[1]), FLASH_CMD_READ);
        EXPECT_EQ(FrameAddress(frames[1]), c.map.versionAddress);
        EXPECT_EQ(h.DevVersion(), 0x12Cu);
        EXPECT_EQ(h.window.Title(), std::string(kTitle) + "(GamePad V3.00)");
    }
}

TEST(FlashDeviceInfo, VersionWordReachesTheTitle) {
    struct Case {
        uint32_t word;
        std::string title;
    } cases[] = {
        {0x0000012C, std::string(kTitle) + "(GamePad V3.00)"},
        {0x00020136, std::string(kTitle) + "(GamePad V3.10 beta2)"},
        {0x00000089, std::string(kTitle) + "(GamePad V1.37)"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.AddFlashPad(0x5111, c.word, PadPlug().At(kFlashPath).Absent());
        h.Start();
        EXPECT_EQ(h.window.Title(), kTitle) << "no device at start";
        h.Plug(kFlashPath);
        EXPECT_EQ(h.DevVersion(), c.word);
        EXPECT_EQ(h.window.Title(), c.title);
        EXPECT_TRUE(h.window.Boxes().empty());
        EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
    }
}

TEST(FlashDeviceInfo, NoValidFirmwareShowsTheInstructions) {
    Harness h;
    h.AddFlashPad(0x3009, 0xFFFFFFFF, PadPlug().At(kFlashPath).Absent());
    CUpdateDlg& dlg = h.Start();
    const size_t titles = h.window.Titles().size();
    h.Plug(kFlashPath);
    EXPECT_EQ(h.DevVersion(), 0xFFFFFFFFu);
    ASSERT_EQ(h.window.Boxes().size(), 1u);
    EXPECT_EQ(h.window.Boxes()[0].text, dlg.LoadLocalizedString(TXT_INSTRUCTIONS));
    EXPECT_EQ(h.window.Boxes()[0].caption, kTitle);
    EXPECT_EQ(h.window.Titles().size(), titles) << "the title is not changed";
    EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
}

// A device that never answers the version read: five reads of 200 ms, the request sent six
// times, and nothing shown.
TEST(FlashDeviceInfo, FailedVersionReadShowsNothing) {
    Harness h;
    const auto device = h.AddFlashPad(0x3009, 0x0000012C, PadPlug().At(kFlashPath).Absent());
    h.Start();
    const std::vector<std::string> titles = h.window.Titles();
    sim::FlashFaults f;
    f.ignoreCommand = FLASH_CMD_READ;
    f.ignoreRequests = -1;
    device->SetFaults(f);
    h.Mark();
    h.Plug(kFlashPath);
    EXPECT_EQ(h.DevVersion(), kVersionNotRead);
    EXPECT_EQ(h.window.Titles(), titles);
    EXPECT_TRUE(h.window.Boxes().empty());
    EXPECT_EQ(h.Flash().ChipId(), 0x3009u) << "the chip id was read";
    EXPECT_EQ(h.Written().size(), 1u + 6u);
    EXPECT_EQ(h.ElapsedMs(), 5u * 200u);
}

// A second device that does not say what chip it is: it is a chip of unknown kind, read and
// later updated with the default map, no CRC and no group erase. Nothing of the group chip seen
// before survives: its id beside the default map sent CRC'd chunks to 0x08014000, a group erase
// and a version-area erase inside the image just written.
TEST(FlashDeviceInfo, FailedChipIdReadMakesTheChipUnknown) {
    Harness h;
    h.AddFlashPad(0x5111, 0x0000012C, PadPlug().At(kFlashPath));
    CUpdateDlg& dlg = h.Start();
    ASSERT_EQ(EngineParts::Flash(dlg.Engine()).ChipId(), 0x5111u);
    ASSERT_TRUE(EngineParts::Flash(dlg.Engine()).ChipKnown());
    ASSERT_EQ(EngineParts::Flash(dlg.Engine()).Map().versionAddress, 0x01017040u);

    const char* otherPath = "\\\\?\\hid#vid_3a7e&pid_3208#other";
    sim::FlashFaults f;
    f.chipIdSilent = true;
    auto other = h.AddFlashPad(0x1234, 0x00010140, PadPlug().At(otherPath).Absent());
    other->SetFaults(f);
    h.hid.Unplug(kFlashPath);
    h.PumpNotices();
    EXPECT_EQ(h.window.Title(), kTitle);
    h.Plug(otherPath);

    EXPECT_EQ(EngineParts::Flash(dlg.Engine()).ChipId(), 0u);
    EXPECT_FALSE(EngineParts::Flash(dlg.Engine()).ChipKnown());
    EXPECT_EQ(EngineParts::Flash(dlg.Engine()).Map(), kDefaultMemoryMap);
    EXPECT_EQ(h.DevVersion(), 0x00010140u);
    EXPECT_EQ(h.window.Title(), std::string(kTitle) + "(GamePad V3.20 beta1)");
    const std::vector<sim::Report> frames = h.Written(otherPath);
    ASSERT_EQ(frames.size(), 6u + 1u);
    EXPECT_EQ(FrameAddress(frames.back()), 0x08014034u);

    // Its update: no CRC, one erase of the image area, nothing outside it and the version word.
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 9);
    h.Mark();
    h.window.ChooseFile(h.WriteFirmware({fwgen::MakeSection(330, 0, 0x08014000, 0, image)}));
    h.ClickAndWait();
    EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    EXPECT_EQ(other->CrcRejects(), 0);
    for (const sim::Report& r : h.Written(otherPath)) EXPECT_EQ(FrameCrc(r), 0) << "no CRC";
    EXPECT_EQ(other->Erased(), (std::vector<sim::FlashRange>{{0x08014000, 100}}));
    std::vector<uint8_t> expected = image;
    PutLe32(expected, 0x34, 330);
    EXPECT_EQ(other->ReadMemory(0x08014000, 100), expected);
}

}  // namespace
}  // namespace brivon::test
