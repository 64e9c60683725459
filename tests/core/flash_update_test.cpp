// A flash-command device updated end to end: from the button press through the file
// choice and confirmation to "Firmware upgraded!", against the simulated bootloader.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "common/Bytes.h"
#include "support/FlashFrames.h"
#include "support/OpenFiles.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

constexpr const char* kTitle = "Brivon Update v2.30";
constexpr uint32_t kTransferTimeoutMs = 10;

// The dialog on a flash-command pad, and the file of its update.
struct UpdateBench {
    explicit UpdateBench(uint32_t chipId, uint32_t versionWord = 300) : chip(chipId), version(versionWord) {}
    // Starts the dialog on the pad; what the start exchanged is forgotten.
    CUpdateDlg& Start() {
        device = StartOnFlashPad(h, chip, version);
        return *h.dlg;
    }
    // Writes the firmware file and has the file dialog choose it.
    void ChooseFirmware(const std::vector<fwgen::SectionPlan>& sections) {
        file = h.WriteFirmware(sections);
        ASSERT_FALSE(file.empty());
        h.window.ChooseFile(file);
    }
    // Clicks the update button and waits for the worker; progress positions set from the click on.
    std::vector<int> Click() {
        h.ClickAndWait();
        return h.Progress();
    }

    uint32_t chip;
    uint32_t version;
    Harness h;
    std::shared_ptr<sim::SimFlashDevice> device;
    std::string file;
};

// A request frame as the bootloader expects it, built here independently of the tool.
std::vector<uint8_t> Request(uint16_t command, uint32_t address, uint32_t size,
                             const std::vector<uint8_t>& data, bool withCrc) {
    std::vector<uint8_t> f(17, 0);
    f[0] = 0x05;
    PutLe16(f, 1, command);
    PutLe16(f, 5, static_cast<uint16_t>(data.size()));
    PutLe16(f, 7, withCrc ? CalcCrc16(data.data(), static_cast<int32_t>(data.size())) : uint16_t{0});
    PutLe32(f, 9, size);
    PutLe32(f, 13, address);
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A read request: its data length and size give the bytes asked for, and it carries no data.
std::vector<uint8_t> ReadRequest(uint32_t address, uint32_t count) {
    std::vector<uint8_t> f = Request(FLASH_CMD_READ, address, count, {}, false);
    PutLe16(f, 5, static_cast<uint16_t>(count));
    return f;
}

std::vector<uint8_t> Le32(uint32_t v) {
    std::vector<uint8_t> b(4);
    PutLe32(b, 0, v);
    return b;
}

// The frames of a whole update of `image` on a device with this map: erase, chunks, stamp, the
// image read back 46 bytes a read (and the version word where the image does not hold it), run.
std::vector<std::vector<uint8_t>> UpdateFrames(const std::vector<uint8_t>& image, uint32_t startAddress,
                                               MemoryMap map, bool group, uint32_t versionWord) {
    const uint32_t size = static_cast<uint32_t>(image.size());
    std::vector<std::vector<uint8_t>> frames;
    frames.push_back(Request(FLASH_CMD_ERASE, startAddress, size, {}, false));
    for (uint32_t off = 0; off < size; off += 46) {
        const uint32_t n = std::min<uint32_t>(46, size - off);
        frames.push_back(Request(FLASH_CMD_WRITE_IMAGE, map.flashBase + off, size,
                                 std::vector<uint8_t>(image.begin() + off, image.begin() + off + n), group));
    }
    if (group) frames.push_back(Request(FLASH_CMD_ERASE, map.versionAddress, 32, {}, false));
    frames.push_back(Request(FLASH_CMD_WRITE, map.versionAddress, 4, Le32(versionWord), group));
    for (uint32_t off = 0; off < size; off += 46) {
        frames.push_back(ReadRequest(map.flashBase + off, std::min<uint32_t>(46, size - off)));
    }
    if (map.versionAddress < map.flashBase || map.versionAddress + 4 > map.flashBase + size) {
        frames.push_back(ReadRequest(map.versionAddress, 4));
    }
    frames.push_back(Request(FLASH_CMD_RUN, 0, 0, {}, false));
    return frames;
}

void ExpectFrames(const std::vector<sim::Report>& sent, const std::vector<std::vector<uint8_t>>& expected) {
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        ExpectFrame(sent[i], expected[i]);
    }
}

// The image in the device's memory, with the version word where the map keeps it.
std::vector<uint8_t> ExpectedMemory(std::vector<uint8_t> image, MemoryMap map, uint32_t versionWord) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = map.versionAddress + i - map.flashBase;
        if (map.versionAddress + i >= map.flashBase && at < image.size()) {
            image[at] = static_cast<uint8_t>(versionWord >> (8 * i));
        }
    }
    return image;
}

// Every write landed inside the image area or on the version word.
void ExpectWritesInside(const sim::SimFlashDevice& device, MemoryMap map, uint32_t imageSize) {
    for (const sim::FlashRange& w : device.Written()) {
        const bool inImage = w.address >= map.flashBase &&
                             uint64_t{w.address} + w.length <= uint64_t{map.flashBase} + imageSize;
        const bool versionWord = w == sim::FlashRange{map.versionAddress, 4};
        EXPECT_TRUE(inImage || versionWord)
            << std::hex << "write of " << w.length << " bytes at 0x" << w.address;
    }
}

TEST(FlashUpdate, UpdatesEachKindOfChip) {
    struct Case {
        uint32_t chip;
        MemoryMap map;
        bool group;
        uint64_t sleptMs;  // none: each erase (the group chip's version area too) is answered at once
    } cases[] = {
        {0x3009, {0x08003400, 0x08003434}, false, 0},
        {0x5111, {0x01018000, 0x01017040}, true, 0},
        {0x1234, {0x08014000, 0x08014034}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "chip 0x" << c.chip);
        UpdateBench b(c.chip, 0x0000012C);
        CUpdateDlg& dlg = b.Start();
        const std::vector<uint8_t> image = fwgen::PatternImage(100, c.chip);
        const uint32_t newVersion = 0x00020136;  // 3.10 beta 2
        b.ChooseFirmware({fwgen::MakeSection(310, 2, c.map.flashBase, c.chip, image)});

        EXPECT_EQ(b.Click(), (std::vector<int>{0, 0, 46, 92, 100, 0}));

        ExpectFrames(b.h.Written(), UpdateFrames(image, c.map.flashBase, c.map, c.group, newVersion));
        EXPECT_EQ(b.h.SleptMs(), c.sleptMs);
        EXPECT_EQ(b.h.ElapsedMs(), c.sleptMs) << "every answer came at once";

        const std::vector<ShownBox> boxes = b.h.Boxes();
        ASSERT_EQ(boxes.size(), 2u) << "the confirmation, then the completion";
        EXPECT_EQ(boxes[1].text, "\n Firmware upgraded! \n");
        EXPECT_EQ(boxes[1].caption, kTitle);
        EXPECT_EQ(boxes[1].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(b.h.window.Visible(IDC_DONE_LABEL));
        EXPECT_EQ(b.h.window.Text(IDC_DONE_LABEL), "Firmware upgraded!");
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE)) << "the button is refreshed";
        EXPECT_FALSE(dlg.IsUpdateRunning());
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);

        EXPECT_EQ(b.device->ReadMemory(c.map.flashBase, 100), ExpectedMemory(image, c.map, newVersion));
        EXPECT_EQ(b.device->ReadWord(c.map.versionAddress), newVersion);
        ExpectWritesInside(*b.device, c.map, 100);
        std::vector<sim::FlashRange> erased = {{c.map.flashBase, 100}};
        if (c.group) erased.push_back({c.map.versionAddress, 32});
        EXPECT_EQ(b.device->Erased(), erased);
        // Only the version word of a chip that keeps it inside the image is written twice.
        EXPECT_EQ(b.device->Rewritten().size(), c.group ? 0u : 1u);
        EXPECT_EQ(b.device->RunCount(), 1);
    }
}

TEST(FlashUpdate, ProgressIsWholePercentRoundedDown) {
    struct Case {
        uint32_t size;
        std::vector<int> progress;
    } cases[] = {
        {1, {0, 0, 100, 0}},
        {46, {0, 0, 100, 0}},
        {47, {0, 0, 97, 100, 0}},
        {300, {0, 0, 15, 30, 46, 61, 76, 92, 100, 0}},
        // Ten chunks per percent: each whole percent is shown once.
        {46000,
         [] {
             std::vector<int> steps = {0, 0};
             for (int p = 1; p <= 100; ++p) steps.push_back(p);
             steps.push_back(0);
             return steps;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes");
        // A pad without firmware: its version word is erased, also behind an image too short to
        // reach it.
        UpdateBench b(0x3009, 0xFFFFFFFF);
        b.Start();
        const std::vector<uint8_t> image = fwgen::PatternImage(c.size);
        b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, image)});
        EXPECT_EQ(b.Click(), c.progress);
        // However often the bar moves, the device gets every chunk in order, each once.
        ExpectFrames(b.h.Written(), UpdateFrames(image, 0x08003400, {0x08003400, 0x08003434}, false, 310));
    }
}

// A section that does not start where the chip keeps its image is refused before anything is
// sent: its erase would miss the area its chunks go to, and the chunks would land on the old
// firmware, never erased. A file for another memory map; a file for a group chip, which a chip
// outside the group took as its first section; a file carrying the pad's own chip id at another
// chip's address. In both languages the dialog says the file is not recognized.
TEST(FlashUpdate, SectionForAnotherAddressIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        uint32_t chip;
        std::vector<fwgen::SectionPlan> sections;
        uint16_t language;
        const char* box;
    } const cases[] = {
        {"another map's address",
         0x3009,
         {fwgen::MakeSection(310, 0, 0x08004000, 0x3009, fwgen::PatternImage(60))},
         kLangEnglishUs,
         "The Firmware not recognized!\n"},
        {"a group chip's file on a chip outside the group",
         0x3009,
         {fwgen::MakeSection(310, 0, 0x01018000, 0x5111, fwgen::PatternImage(60))},
         kLangEnglishUs,
         "The Firmware not recognized!\n"},
        {"the default map's file on 0x3009, in Chinese",
         0x3009,
         {fwgen::MakeSection(310, 0, 0x08014000, 0x3009, fwgen::PatternImage(60))},
         kLangChinesePrc,
         "固件不匹配！\n"},
        {"0x3009's file on a chip of the default map",
         0x1234,
         {fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(60))},
         kLangEnglishUs,
         "The Firmware not recognized!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.language);
        const auto device = h.AddFlashPad(c.chip, 0x0000012C, PadPlug().At(kFlashPath));
        h.Start();
        const MemoryMap map = device->Map();
        const std::vector<uint8_t> before = device->ReadMemory(map.flashBase, 200);
        h.Mark();
        h.window.ChooseFile(h.WriteFirmware(c.sections));
        h.ClickAndWait();
        EXPECT_TRUE(h.Written(kFlashPath).empty()) << "nothing sent";
        const std::vector<ShownBox> boxes = h.Boxes();
        ASSERT_EQ(boxes.size(), 1u) << "no confirmation, the refusal";
        EXPECT_EQ(boxes[0].text, c.box);
        const std::optional<UpdateOutcome> outcome = h.Engine().LastOutcome();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, OutcomeKind::Refused);
        EXPECT_EQ(outcome->refusal, RefusalReason::WrongStartAddress);
        EXPECT_EQ(outcome->address, map.flashBase);
        EXPECT_EQ(outcome->header.startAddress, c.sections[0].header.startAddress);
        EXPECT_TRUE(outcome->told);
        EXPECT_EQ(device->ReadMemory(map.flashBase, 200), before);
        EXPECT_TRUE(h.window.Enabled(IDC_USB_UPDATE));
    }
}

// A file with several sections: the group chip's image is the second one, and neither the third
// section's bytes nor anything past the image reaches the device.
TEST(FlashUpdate, GroupChipSectionInSecondPlace) {
    UpdateBench b(0x5111);
    b.Start();
    const MemoryMap map{0x01018000, 0x01017040};
    const std::vector<uint8_t> first = fwgen::PatternImage(60, 1);
    const std::vector<uint8_t> second = fwgen::PatternImage(100, 2);
    const std::vector<uint8_t> third = fwgen::PatternImage(80, 3);
    b.ChooseFirmware({fwgen::MakeSection(300, 0, 0x08003400, 0x3009, first),
                      fwgen::MakeSection(320, 1, map.flashBase, 0x5111, second),
                      fwgen::MakeSection(330, 0, map.flashBase, 0x6006, third)});
    const std::vector<uint8_t> behind = b.device->ReadMemory(map.flashBase + 100, 46);
    b.Click();
    EXPECT_EQ(b.h.Info().m_nSectionOffset, 28 + 60);
    ExpectFrames(b.h.Written(), UpdateFrames(second, map.flashBase, map, true, 0x00010140));
    EXPECT_EQ(b.device->ReadMemory(map.flashBase, 100), second);
    EXPECT_EQ(b.device->ReadMemory(map.flashBase + 100, 46), behind) << "the old firmware behind the image";
    ExpectWritesInside(*b.device, map, 100);
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
}

// A chip outside the group takes the first section; its last chunk stops at the image's end
// even though the next section follows in the file.
TEST(FlashUpdate, LastChunkIsCutAtTheImageEnd) {
    UpdateBench b(0x3009);
    b.Start();
    const MemoryMap map{0x08003400, 0x08003434};
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 7);
    b.ChooseFirmware({fwgen::MakeSection(310, 0, map.flashBase, 0x5111, image),
                      fwgen::MakeSection(320, 0, 0x01018000, 0x5111, fwgen::PatternImage(100, 8))});
    const std::vector<uint8_t> behind = b.device->ReadMemory(map.flashBase + 100, 46);
    b.Click();
    const std::vector<sim::Report> frames = b.h.Written();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(FrameDataLength(frames[3]), 8);
    EXPECT_EQ(b.device->Written().at(2), (sim::FlashRange{map.flashBase + 92, 8}));
    EXPECT_EQ(b.device->ReadMemory(map.flashBase + 100, 46), behind) << "the old firmware behind the image";
    ExpectWritesInside(*b.device, map, 100);
}

TEST(FlashUpdate, DeclinedSelectionSendsNothing) {
    struct Case {
        const char* name;
        bool chooseFile;
    } cases[] = {{"file dialog cancelled", false}, {"confirmation declined", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b(0x3009);
        b.Start();
        if (c.chooseFile) {
            b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(100))});
            b.h.window.AnswerNextBoxes({IDCANCEL});
        } else {
            b.h.window.CancelFileDialog();
        }
        EXPECT_EQ(b.Click(), (std::vector<int>{0}));
        EXPECT_TRUE(b.h.Written().empty());
        EXPECT_EQ(b.h.Boxes().size(), c.chooseFile ? 1u : 0u);
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        EXPECT_FALSE(b.h.window.Visible(IDC_DONE_LABEL));
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Declined);
        EXPECT_EQ(b.h.ElapsedMs(), 0u);
    }
}

// Failures after the confirmation end the update with the failure box, as a packet update's do:
// the pad may hold no firmware now. What was sent, how long the tool waited, and what the device
// holds afterwards.
TEST(FlashUpdate, FailuresAfterTheConfirmationAreTold) {
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 3);
    auto missing = [](uint16_t command, int64_t after = 0) {
        sim::FlashFaults f;
        f.ignoreCommand = command;
        f.ignoreAfter = after;
        f.ignoreRequests = -1;
        return f;
    };
    struct Case {
        const char* name;
        uint32_t chip;
        sim::FlashFaults faults;
        std::vector<uint16_t> commands;  // frames sent, in order
        std::vector<int> progress;
        uint64_t elapsedMs;
    } cases[] = {
        // Sent again three times within 1.6 s, its answer waited for until 15 s after the first.
        {"erase never answered",
         0x3009,
         missing(FLASH_CMD_ERASE),
         {4, 4, 4, 4},
         {0},
         CFlashBootloader::kEraseAnswerBoundMs},
        {"polled erase never answered",
         0x6007,
         missing(FLASH_CMD_ERASE),
         {4},
         {0},
         1000 + 20 * (kTransferTimeoutMs + 500)},
        {"second chunk keeps failing",
         0x3009,
         missing(FLASH_CMD_WRITE_IMAGE, 1),
         {4, 3, 3, 3, 3, 3},
         {0, 0, 46},
         4 * 20 * kTransferTimeoutMs},
        {"stamp not answered",
         0x3009,
         missing(FLASH_CMD_WRITE),
         {4, 3, 3, 3, 2},
         {0, 0, 46, 92, 100},
         20 * kTransferTimeoutMs},
        {"group chip's version area not erased",
         0x3011,
         missing(FLASH_CMD_ERASE, 1),
         {4, 3, 3, 3, 4},
         {0, 0, 46, 92, 100},
         1000 + 20 * (kTransferTimeoutMs + 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b(c.chip, 0x0000012C);
        CUpdateDlg& dlg = b.Start();
        const MemoryMap map = b.device->Map();
        b.device->SetFaults(c.faults);
        b.ChooseFirmware({fwgen::MakeSection(310, 0, map.flashBase, c.chip, image)});
        EXPECT_EQ(b.Click(), c.progress);
        std::vector<uint16_t> commands;
        for (const sim::Report& f : b.h.Written()) commands.push_back(FrameCommand(f));
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(b.h.ElapsedMs(), c.elapsedMs);
        const std::vector<ShownBox> boxes = b.h.Boxes();
        ASSERT_EQ(boxes.size(), 2u) << "the confirmation, then the failure";
        EXPECT_EQ(boxes[1].text, "Firmware update failure\n");
        EXPECT_EQ(boxes[1].caption, kTitle);
        EXPECT_EQ(boxes[1].buttons, MessageBoxButtons::Ok);
        EXPECT_TRUE(b.h.Engine().LastOutcome()->told);
        EXPECT_FALSE(b.h.window.Visible(IDC_DONE_LABEL));
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE)) << "the button is refreshed";
        EXPECT_FALSE(dlg.IsUpdateRunning());
        EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
        EXPECT_EQ(b.device->RunCount(), 0);
        ExpectWritesInside(*b.device, map, 100);
    }
}

// A chunk that fails as often as the bound allows is still written, at the same address, and the
// update completes.
TEST(FlashUpdate, ChunkRetriedUpToTheBound) {
    UpdateBench b(0x5112);
    b.Start();
    const MemoryMap map = b.device->Map();
    sim::FlashFaults f;
    f.ignoreCommand = FLASH_CMD_WRITE_IMAGE;
    f.ignoreAfter = 1;
    f.ignoreRequests = 3;
    b.device->SetFaults(f);
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 5);
    b.ChooseFirmware({fwgen::MakeSection(310, 0, map.flashBase, 0x5112, image)});
    EXPECT_EQ(b.Click(), (std::vector<int>{0, 0, 46, 92, 100, 0}));
    std::vector<uint32_t> chunkAddresses;
    for (const sim::Report& r : b.h.Written()) {
        if (FrameCommand(r) == FLASH_CMD_WRITE_IMAGE) chunkAddresses.push_back(FrameAddress(r));
    }
    const uint32_t second = map.flashBase + 46;
    EXPECT_EQ(chunkAddresses,
              (std::vector<uint32_t>{map.flashBase, second, second, second, second, map.flashBase + 92}));
    EXPECT_EQ(b.device->ReadMemory(map.flashBase, 100), image);
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
}

// The device leaves in the middle of the image: every further send and read fails at once, so
// only the bound on re-sends ends the update; the button is then disabled as no device is left.
TEST(FlashUpdate, DeviceLeavingMidImageEndsTheUpdate) {
    UpdateBench b(0x3009);
    b.Start();
    sim::SimFaults leave;
    leave.unplugAfter = 2 + 3;  // the start's two reads, then the erase and two chunks
    b.h.hid.SetFaults(kFlashPath, leave);
    b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(200))});
    EXPECT_EQ(b.Click(), (std::vector<int>{0, 0, 23}));
    std::vector<uint16_t> commands;
    for (const sim::Report& f : b.h.Written()) commands.push_back(FrameCommand(f));
    EXPECT_EQ(commands,
              (std::vector<uint16_t>{FLASH_CMD_ERASE, FLASH_CMD_WRITE_IMAGE, FLASH_CMD_WRITE_IMAGE}));
    EXPECT_EQ(b.h.ElapsedMs(), 0u);
    ASSERT_EQ(b.h.Boxes().size(), 2u);
    EXPECT_EQ(b.h.Boxes()[1].text, "Firmware update failure\n");
    EXPECT_FALSE(b.h.window.Enabled(IDC_USB_UPDATE));
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
}

TEST(FlashUpdate, SilentRunFrameStillCompletes) {
    UpdateBench b(0x3009);
    b.Start();
    sim::FlashFaults f;
    f.ignoreCommand = FLASH_CMD_RUN;
    f.ignoreRequests = -1;
    b.device->SetFaults(f);
    b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(100))});
    b.Click();
    EXPECT_EQ(FrameCommand(b.h.Written().back()), FLASH_CMD_RUN);
    EXPECT_EQ(b.device->RunCount(), 0);
    ASSERT_EQ(b.h.Boxes().size(), 2u);
    EXPECT_EQ(b.h.Boxes()[1].text, "\n Firmware upgraded! \n");
    EXPECT_TRUE(b.h.window.Visible(IDC_DONE_LABEL));
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
    EXPECT_EQ(b.h.ElapsedMs(), kTransferTimeoutMs);
}

// The file changes while the confirmation is open. The image was read with the header the
// confirmation shows, so a file removed or cut short still puts the confirmed image on the pad; a
// record without an image ends the update before the device is touched.
TEST(FlashUpdate, FileChangedAfterConfirmationCannotChangeWhatIsWritten) {
    struct Case {
        const char* name;
        std::function<void(UpdateBench&)> change;
        bool upgraded;
    } cases[] = {
        {"file removed", [](UpdateBench& b) { std::remove(b.file.c_str()); }, true},
        {"file cut short",
         [](UpdateBench& b) {
             std::vector<uint8_t> shortened = fwgen::BuildFirmwareFile(
                 {fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(100))});
             shortened.resize(28 + 99);
             ASSERT_TRUE(fwgen::WriteBytes(b.file, shortened));
         },
         true},
        {"section without an image", [](UpdateBench& b) { b.h.Info().m_nImageSize = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b(0x3009, 0x0000012C);
        b.Start();
        const std::vector<uint8_t> image = fwgen::PatternImage(100);
        b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, image)});
        b.h.window.OnConfirm([&] { c.change(b); });
        const std::vector<int> progress = b.Click();
        EXPECT_FALSE(FileIsOpen(b.file));
        EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
        if (c.upgraded) {
            EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
            EXPECT_EQ(b.device->ReadMemory(0x08003400, 100), ExpectedMemory(image, kChip3009MemoryMap, 310));
            EXPECT_EQ(progress.back(), 0) << "the completion resets the bar";
        } else {
            EXPECT_EQ(progress, (std::vector<int>{0}));
            EXPECT_TRUE(b.h.Written().empty());
            EXPECT_EQ(b.device->ReadWord(0x08003434), 0x12Cu) << "the old firmware stays";
            EXPECT_EQ(b.h.Outcome(), OutcomeKind::Failed);
        }
    }
}

// The stamp writes the whole header word, beta number included, where the version is read back.
TEST(FlashUpdate, NewVersionReadsBackInTheTitle) {
    UpdateBench b(0x6006, 0x0000012C);
    b.Start();
    b.ChooseFirmware({fwgen::MakeSection(315, 4, 0x01018000, 0x6006, fwgen::PatternImage(80))});
    b.Click();
    b.h.hid.Notify(DBT_DEVNODES_CHANGED);
    b.h.PumpNotices();
    EXPECT_EQ(b.h.DevVersion(), 0x0004013Bu);
    EXPECT_EQ(b.h.window.Title(), std::string(kTitle) + "(GamePad V3.15 beta4)");
}

// The image is read back after the stamp, before the run command. What the pad holds decides:
// a chunk answered but never programmed, one write's answer late and a later write lost (the
// tool one answer behind before it read off queued reports), a pad that answers no read of its
// image (upgraded, and the box says it was not verified). The first two ended with "Firmware
// upgraded!" over a damaged image before.
TEST(FlashUpdate, ReadBackDecidesHowTheUpdateEnds) {
    const std::vector<uint8_t> image = fwgen::PatternImage(150, 4);
    struct Case {
        const char* name;
        uint32_t chip;
        sim::FlashFaults faults;
        OutcomeKind outcome;
        Verification verification;
        const char* box;
        FailureStage stage;
        uint32_t addressFromBase;  // Verify: the first address that differs, from flashBase
    };
    auto faults = [](auto set) {
        sim::FlashFaults f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"second chunk answered, not programmed", 0x3009,
         faults([](sim::FlashFaults& f) { f.unprogrammedWrite = 2; }), OutcomeKind::Failed,
         Verification::NotDone, "Firmware update failure\n", FailureStage::Verify, 46},
        {"group chip: a chunk answered, not programmed", 0x5111,
         faults([](sim::FlashFaults& f) { f.unprogrammedWrite = 3; }), OutcomeKind::Failed,
         Verification::NotDone, "Firmware update failure\n", FailureStage::Verify, 92},
        // Write 2's answer comes with write 3's (the chunk sent again): write 3's stays queued and
        // answered write 4, which was lost.
        {"one answer late, a later write lost", 0x3009, faults([](sim::FlashFaults& f) {
             f.lateAnswerWrite = 2;
             f.dropWrite = 4;
         }),
         OutcomeKind::Upgraded, Verification::Verified, "\n Firmware upgraded! \n", FailureStage::None, 0},
        {"group chip: one answer late, a later write lost", 0x6006, faults([](sim::FlashFaults& f) {
             f.lateAnswerWrite = 1;
             f.dropWrite = 3;
         }),
         OutcomeKind::Upgraded, Verification::Verified, "\n Firmware upgraded! \n", FailureStage::None, 0},
        {"reads of the image not answered", 0x3009,
         faults([](sim::FlashFaults& f) { f.readProtected = true; }), OutcomeKind::Upgraded,
         Verification::NotVerified,
         "\n Firmware upgraded! \n\nThe firmware was not verified: the gamepad did not answer reads of its "
         "firmware area.\n",
         FailureStage::None, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b(c.chip, 0x0000012C);
        b.Start();
        const MemoryMap map = b.device->Map();
        b.device->SetFaults(c.faults);
        b.ChooseFirmware({fwgen::MakeSection(310, 0, map.flashBase, c.chip, image)});
        b.Click();
        const std::optional<UpdateOutcome> outcome = b.h.Engine().LastOutcome();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->kind, c.outcome);
        EXPECT_EQ(outcome->verification, c.verification);
        EXPECT_EQ(outcome->stage, c.stage);
        const std::vector<ShownBox> boxes = b.h.Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, c.box);
        const bool complete = b.device->ReadMemory(map.flashBase, 150) == ExpectedMemory(image, map, 310) &&
                              b.device->ReadWord(map.versionAddress) == 310;
        if (c.outcome == OutcomeKind::Failed) {
            EXPECT_FALSE(complete);
            EXPECT_EQ(outcome->address, map.flashBase + c.addressFromBase);
            EXPECT_EQ(b.device->RunCount(), 0) << "a damaged image is not run";
        } else {
            EXPECT_TRUE(complete) << "upgraded: the image and its version word are on the pad";
            EXPECT_EQ(b.device->RunCount(), 1);
        }
        if (c.verification == Verification::Verified) {
            EXPECT_EQ(outcome->versionOnDevice, std::optional<uint32_t>(310));
        } else {
            EXPECT_FALSE(outcome->versionOnDevice.has_value());
        }
        ExpectWritesInside(*b.device, map, 150);
    }
}

// What the dialog says of the read-back, in both languages: while the image is read back the
// completion label's place says the firmware is being checked; then the completion box (with,
// for a pad that answered no read of its image, the sentence that it was not verified) and the
// completion label; or, for a pad that stopped answering part way, the failure box and no label.
TEST(FlashUpdate, TheDialogTellsTheReadBackInBothLanguages) {
    enum class Pad { Faithful, ReadProtected, SilentPartWay };
    struct Case {
        uint16_t language;
        Pad pad;
        const char* checking;     // the label during the read-back
        const char* notVerified;  // beside the completion box's text; nullptr: the box is the plain one
    } const cases[] = {
        {kLangEnglishUs, Pad::Faithful, "Checking firmware...", nullptr},
        {kLangEnglishUs, Pad::ReadProtected, "Checking firmware...",
         "The firmware was not verified: the gamepad did not answer reads of its firmware area."},
        {kLangEnglishUs, Pad::SilentPartWay, "Checking firmware...", nullptr},
        {kLangChinesePrc, Pad::Faithful, "正在核对固件……", nullptr},
        {kLangChinesePrc, Pad::ReadProtected, "正在核对固件……",
         "固件未经核对：手柄没有应答对其固件区的读取。"},
        {kLangChinesePrc, Pad::SilentPartWay, "正在核对固件……", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", pad " << static_cast<int>(c.pad));
        Harness h(c.language);
        // Reads after the stamp are the read-back's: the label is looked at as each comes in.
        bool stamped = false;
        int reads = 0;
        std::vector<std::pair<std::string, bool>> labelDuringReadBack;
        auto hook = [&](const sim::Report& r, std::vector<sim::Report>& answers, int) {
            const uint16_t command = FrameCommand(r);
            stamped = stamped || command == FLASH_CMD_WRITE;
            if (!stamped || command != FLASH_CMD_READ) return;
            labelDuringReadBack.emplace_back(h.window.Text(IDC_DONE_LABEL), h.window.Visible(IDC_DONE_LABEL));
            if (c.pad == Pad::SilentPartWay && ++reads > 1) answers.clear();
        };
        const auto device = h.AddFlashPad(0x3009, 300, PadPlug().Hooked(hook));
        sim::FlashFaults faults;
        faults.readProtected = c.pad == Pad::ReadProtected;
        device->SetFaults(faults);
        h.Start();
        const std::string upgraded = h.dlg->LoadLocalizedString(TXT_UPGRADED);
        h.Update(
            h.WriteFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, fwgen::PatternImage(150, 7))}));

        ASSERT_FALSE(labelDuringReadBack.empty());
        for (const auto& [text, visible] : labelDuringReadBack) {
            EXPECT_EQ(text, c.checking);
            EXPECT_TRUE(visible);
        }
        const std::vector<ShownBox> boxes = h.Boxes();
        ASSERT_EQ(boxes.size(), 2u) << "the confirmation, then how the update ended";
        if (c.pad == Pad::SilentPartWay) {
            EXPECT_EQ(boxes[1].text, h.dlg->LoadLocalizedString(TXT_UPDATE_FAILED) + "\n");
            EXPECT_EQ(h.Engine().LastOutcome()->stage, FailureStage::ReadBack);
            EXPECT_FALSE(h.window.Visible(IDC_DONE_LABEL));
        } else {
            const std::string box = "\n " + upgraded + " \n";
            EXPECT_EQ(boxes[1].text, c.notVerified != nullptr ? box + "\n" + c.notVerified + "\n" : box);
            EXPECT_TRUE(h.window.Visible(IDC_DONE_LABEL));
        }
        EXPECT_EQ(h.window.Text(IDC_DONE_LABEL), upgraded) << "the label's own text is back";
    }
}

// Told not to verify (the command-line tool's --no-verify), the update sends what it sent before
// the read-back existed: erase, chunks, stamp, run.
TEST(FlashUpdate, WithoutVerificationNothingIsReadBack) {
    UpdateBench b(0x3009, 0x0000012C);
    b.Start();
    b.h.Engine().SetVerify(false);
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 6);
    b.ChooseFirmware({fwgen::MakeSection(310, 0, 0x08003400, 0x3009, image)});
    b.Click();
    std::vector<uint16_t> commands;
    for (const sim::Report& f : b.h.Written()) commands.push_back(FrameCommand(f));
    EXPECT_EQ(commands, (std::vector<uint16_t>{FLASH_CMD_ERASE, FLASH_CMD_WRITE_IMAGE, FLASH_CMD_WRITE_IMAGE,
                                               FLASH_CMD_WRITE_IMAGE, FLASH_CMD_WRITE, FLASH_CMD_RUN}));
    EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
    EXPECT_EQ(b.h.Engine().LastOutcome()->verification, Verification::NotDone);
}

}  // namespace
}  // namespace brivon::test
