// Choosing a firmware file: the file dialog, the section for the device, the refusals, the
// version confirmation and, for a packet device, the start block that opens the transfer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "common/Bytes.h"
#include "packet/PacketProtocol.h"
#include "support/Harness.h"
#include "support/Sections.h"
#include "texts/Texts.h"

namespace brivon::test {
namespace {

using Bytes = std::vector<uint8_t>;
using fwgen::MakeSection;
using fwgen::PatternImage;
using fwgen::SectionPlan;

const char* const kDevicePath = "/sim/gamepad";

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper it
// would leave only the helper and the test would run on. Use it as the first statement of a test
// body, before anything depends on the group. Chip 0x5111 serves as the probe for the table.
#define REQUIRE_GROUP_CHIP_TABLE() \
    if (brivon::IsGroupChip(0x5111) == 0) GTEST_SKIP() << "needs group-chip table"

// Selection turns this choice into the id of the simulated device. After detection the harness
// must report FlashCommand() as 0 for Packet and 1 for FlashCommand, which the constructor checks.
enum class Device { Packet, FlashCommand };

// A tool whose channel is open to a gamepad that never answers: what the selection writes to
// the device is in the simulated system's transcript.
struct Selection {
    // The order matters: the device must be there before DetectDevice, and detected before Open.
    // The checks are EXPECT because the fatal ASSERT forms return from the function and cannot be
    // used in a constructor. The read timeout of 200 is the starting value that later tests
    // compare with: a confirmed selection lowers it to 10, a refused or cancelled one leaves it.
    explicit Selection(Device device, uint16_t language = kLangEnglishUs) : h(language) {
        h.Start();
        h.AddDevice(kDevicePath, 0x3A7E, device == Device::Packet ? 0x5750 : 0x3208);
        EXPECT_EQ(h.Channel().DetectDevice(), 1);
        EXPECT_EQ(h.FlashCommand(), device == Device::Packet ? 0u : 1u);
        EXPECT_EQ(h.Channel().Open(), 1);
        EXPECT_EQ(h.Channel().ReadTimeout(), 200u);
        // Drops the lines written while connecting, so that tests can compare the whole transcript
        // with just what the selection adds.
        h.trace.Clear();
    }
    CUpdateEngine& dlg() { return h.Engine(); }
    // Chooses `path` in the file dialog, answers the boxes as scripted and runs the selection.
    int Select(const std::string& path, std::vector<int> answers = {}) {
        // The file and the answers must be queued first, because SelectFirmwareFile runs through
        // the dialog and the boxes before it returns.
        h.window.ChooseFile(path);
        h.window.AnswerNextBoxes(std::move(answers));
        return h.Engine().SelectFirmwareFile().confirmed ? 1 : 0;
    }
    std::vector<ShownBox> Boxes() const { return h.window.Boxes(); }
    // Counts reports, not bytes. 0 means that not even the start block went out.
    size_t Sent() const { return h.Written().size(); }

    Harness h;
};

// The device's verification record names its family and variant, as a packet device's does.
void TellFamily(Selection& s, uint16_t family, uint8_t variant) {
    // The word at offset 36 holds the family in its upper 16 bits, the variant in bits 8 to 15 and
    // 1 in the lowest byte. Family 0x0105 with variant 2 gives 0x01050201. The other bytes stay
    // zero.
    std::vector<uint8_t> record(40, 0);
    PutLe32(record, 36, (uint32_t{family} << 16) | (uint32_t{variant} << 8) | 1);
    s.h.Packet().OnVerificationId(record.data());
    // Keeps anything logged while the record was handled out of the transcript that the tests
    // compare.
    s.h.trace.Clear();
}

// Runs the dialog once per language and cancels it. The settings may differ only in the filter
// text, and the cancel must leave the stored path, the boxes, the transcript and the device as
// they were.
TEST(SelectFirmwareFile, FileDialogSettings) {
    for (const auto& [language, filter] :
         {std::pair<uint16_t, std::string>{kLangEnglishUs, "File type(*.dat)|*.dat||"},
          {kLangChinesePrc, "文件类型中显示的内容(*.dat)|*.dat||"}}) {
        Selection s(Device::Packet, language);
        s.h.window.CancelFileDialog();
        // One statement plants a path and keeps a copy of it. The comparison after the cancel
        // would fail if the dialog's empty result were stored.
        const std::string before = s.h.Transfer().m_strFirmwarePath = "earlier.dat";
        EXPECT_FALSE(s.dlg().SelectFirmwareFile().confirmed);
        const std::vector<FileDialogSettings> shown = s.h.window.FileDialogs();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(shown[0].openFile);
        EXPECT_EQ(shown[0].defaultExtension, "*.*");
        EXPECT_EQ(shown[0].initialFileName, "");
        EXPECT_EQ(shown[0].flags, 0x6u);
        EXPECT_EQ(shown[0].filter, filter);
        EXPECT_EQ(shown[0].initialDirectory, std::filesystem::current_path().string());
        // A cancelled dialog changes nothing and shows nothing more.
        EXPECT_EQ(s.h.Transfer().m_strFirmwarePath, before);
        EXPECT_TRUE(s.Boxes().empty());
        EXPECT_TRUE(s.h.trace.Lines().empty());
        EXPECT_EQ(s.Sent(), 0u);
    }
}

TEST(SelectFirmwareFile, CurrentDirectoryTooLongForTheBufferStartsTheDialogWithoutOne) {
    // The directory is fetched into 256 wide characters: 255 and a terminator fit, 256 do not.
    const std::filesystem::path saved = std::filesystem::current_path();
    Selection s(Device::Packet);
    for (const size_t length : {size_t{255}, size_t{256}, size_t{400}}) {
        std::filesystem::path dir = s.h.Dir().Path();
        // The padding needs room for at least a separator and a one-letter name, even for the
        // shortest length.
        ASSERT_LT(dir.string().size() + 2, length);
        // Pads the path to exactly the wanted length; need is the number of characters still
        // missing. Each pass adds a separator and up to 100 letters, so no single name gets too
        // long for the file system. From 40 characters to 255, need goes 215, 114, 13, 0 with
        // names of 100, 100 and 12 letters.
        for (size_t need = length - dir.string().size(); need > 0;) {
            size_t take = std::min<size_t>(need - 1, 100);  // one for the separator
            // With need at 102, a name of 100 letters would leave one character, which the next
            // separator would use up. Taking 99 leaves two, enough for a separator and one letter.
            if (need - 1 - take == 1) --take;               // never leave room for an empty name only
            dir /= std::string(take, 'd');
            need -= take + 1;
        }
        ASSERT_EQ(dir.string().size(), length);
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        ASSERT_FALSE(error) << error.message();
        std::filesystem::current_path(dir);
        s.h.window.CancelFileDialog();
        s.dlg().SelectFirmwareFile();
        std::filesystem::current_path(saved);
        const std::vector<FileDialogSettings> shown = s.h.window.FileDialogs();
        // One Selection serves all three lengths and its list of dialogs grows, so the latest one
        // is at the back. Length 255 passes the directory on; 256 and 400 must give an empty
        // string, not a shortened path.
        EXPECT_EQ(shown.back().initialDirectory, length < 256 ? dir.string() : std::string()) << length;
    }
}

// The table holds a limit for three variants of family 0x0105 on packet devices. Variants 0 and 1
// need version 137 and variant 2 needs 502, without a beta number. A beta of the limit version
// itself is refused, while 138 beta 3 passes for variant 1 and 503 beta 1 for variant 2. Variants
// 3 and 255, the other families listed and flash-command devices are not held to a minimum.
TEST(SelectFirmwareFile, MinimumVersionsOfPacketFamily0105) {
    struct Case {
        Device device;
        uint16_t family;
        uint8_t variant;
        uint16_t version;
        uint16_t beta;
        bool reachesConfirmation;
    } cases[] = {
        {Device::Packet, 0x0105, 0, 136, 0, false},
        {Device::Packet, 0x0105, 0, 137, 0, true},
        {Device::Packet, 0x0105, 0, 137, 1, false},
        {Device::Packet, 0x0105, 1, 136, 0, false},
        {Device::Packet, 0x0105, 1, 136, 9, false},
        {Device::Packet, 0x0105, 1, 137, 0, true},
        {Device::Packet, 0x0105, 1, 137, 3, false},
        {Device::Packet, 0x0105, 1, 138, 3, true},
        {Device::Packet, 0x0105, 1, 0, 0, false},
        {Device::Packet, 0x0105, 2, 137, 0, false},
        {Device::Packet, 0x0105, 2, 501, 0, false},
        {Device::Packet, 0x0105, 2, 502, 0, true},
        {Device::Packet, 0x0105, 2, 502, 1, false},
        {Device::Packet, 0x0105, 2, 503, 1, true},
        {Device::Packet, 0x0105, 3, 1, 0, true},
        {Device::Packet, 0x0105, 255, 1, 1, true},
        {Device::Packet, 0x0104, 1, 1, 0, true},
        {Device::Packet, 0x0106, 2, 1, 0, true},
        {Device::Packet, 0x0000, 1, 100, 0, true},
        // A flash-command device still holding the family of a packet device seen before.
        {Device::FlashCommand, 0x0105, 1, 100, 0, true},
        {Device::FlashCommand, 0x0105, 2, 137, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.device == Device::Packet ? "packet" : "flash") << " family 0x"
                                        << std::hex << c.family << std::dec << " variant " << int(c.variant)
                                        << " file " << c.version << " beta " << c.beta);
        Selection s(c.device);
        // Has to come before the selection, which takes the family and variant from what the
        // device has reported by then.
        TellFamily(s, c.family, c.variant);
        const std::string path = s.h.Dir().WriteFirmware("fw.dat", {Section(c.version, c.beta)});
        // Cancel at the confirmation: a refusal never gets there.
        EXPECT_EQ(s.Select(path, {IDCANCEL}), 0);
        // Select gives 0 both for a refusal and for the cancel, so the number of boxes tells them
        // apart. A version below the minimum is refused without a box, unlike a malformed file.
        EXPECT_EQ(s.Boxes().size(), c.reachesConfirmation ? 1u : 0u);
        EXPECT_EQ(s.h.trace.Contains("MessageBox == IDCANCEL\n"), c.reachesConfirmation);
        EXPECT_EQ(s.Sent(), 0u);
        // Even a refused file has had its header read.
        EXPECT_EQ(s.h.Transfer().m_fwHeader.version, c.version);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 300u);
    }
}

// Covers the message text for each mix of language, beta on either side and device version.
// Version numbers are shown divided by 100 with two decimals, so 137 becomes 1.37 and 5 becomes
// 0.05, and a beta is named only when it is not 0.
TEST(SelectFirmwareFile, ConfirmationNamesBothVersions) {
    const std::string en = "New firmware", enCur = "and current is";
    const std::string zh = "升级新固件", zhCur = "当前版本为";
    struct Case {
        uint16_t language;
        uint16_t version;
        uint16_t beta;
        // The device's version in the same packed form as the file's: 0x00010082 is version 0x82 =
        // 130 with beta 1 in the upper half, shown as "1.30 beta1". kVersionNotRead and
        // kNoValidFirmware are special values that leave out the part about the current version.
        uint32_t device;
        std::string text;
    } cases[] = {
        {kLangEnglishUs, 137, 0, 130, en + " 1.37 " + enCur + " 1.30\n"},
        {kLangChinesePrc, 137, 0, 130, zh + " 1.37 " + zhCur + " 1.30\n"},
        {kLangEnglishUs, 137, 2, 130, en + " 1.37 beta2 " + enCur + " 1.30\n"},
        {kLangChinesePrc, 137, 2, 130, zh + " 1.37 beta2 " + zhCur + " 1.30\n"},
        {kLangEnglishUs, 137, 0, 0x00010082, en + " 1.37 " + enCur + " 1.30 beta1\n"},
        {kLangChinesePrc, 137, 0, 0x00010082, zh + " 1.37 " + zhCur + " 1.30 beta1\n"},
        {kLangEnglishUs, 137, 2, 0x00010082, en + " 1.37 beta2 " + enCur + " 1.30 beta1\n"},
        {kLangChinesePrc, 137, 2, 0x00010082, zh + " 1.37 beta2 " + zhCur + " 1.30 beta1\n"},
        // An older file is offered like a newer one; figures keep two decimals.
        {kLangEnglishUs, 5, 0, 300, en + " 0.05 " + enCur + " 3.00\n"},
        {kLangEnglishUs, 65535, 65535, 0xFFFEFFFF, en + " 655.35 beta65535 " + enCur + " 655.35 beta65534\n"},
        // A device version never read, or no valid firmware on the device: only the file's version.
        {kLangEnglishUs, 137, 0, kVersionNotRead, en + " 1.37\n"},
        {kLangChinesePrc, 137, 2, kVersionNotRead, zh + " 1.37 beta2\n"},
        {kLangEnglishUs, 137, 2, kNoValidFirmware, en + " 1.37 beta2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Selection s(Device::Packet, c.language);
        // Must be set before the selection, because the text of the confirmation is built during
        // it.
        s.dlg().SetDeviceVersion(c.device);
        const std::string path = s.h.Dir().WriteFirmware("fw.dat", {Section(c.version, c.beta)});
        EXPECT_EQ(s.Select(path, {IDCANCEL}), 0);
        const std::vector<ShownBox> boxes = s.Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].caption,
                  c.language == kLangChinesePrc ? "Brivon Update v2.40" : "Brivon Update v2.30");
        EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::OkCancel);
    }
}

TEST(SelectFirmwareFile, CancelInTheConfirmationLeavesTheDeviceUntouched) {
    for (const Device device : {Device::Packet, Device::FlashCommand}) {
        Selection s(device);
        s.dlg().SetDeviceVersion(130);
        // A marker that no file in this test would produce. Finding it unchanged shows that the
        // target version is stored only after the user agrees.
        s.h.Transfer().m_updateInfo.m_desVersion = 0xABCD;
        const std::string path = s.h.Dir().WriteFirmware("fw.dat", {Section(137, 2, 0, 64)});
        EXPECT_EQ(s.Select(path, {IDCANCEL}), 0);
        // Compares the whole transcript, so any further line, such as that of a start block being
        // sent, would fail the test.
        EXPECT_EQ(s.h.trace.Lines(), std::vector<std::string>{"MessageBox == IDCANCEL\n"});
        EXPECT_EQ(s.Sent(), 0u) << "no start block";
        EXPECT_EQ(s.h.Channel().ReadTimeout(), 200u);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 0xABCDu);
        // State 3 is what the selection found. A confirmed packet selection moves it to 1, as the
        // next test shows.
        EXPECT_EQ(s.h.PacketState(), 3u);
        // The header was read before the question.
        EXPECT_EQ(s.h.Transfer().m_strFirmwarePath, path);
        // Path and image size already belong to the new file although the user cancelled. Code
        // that runs after a cancel must not take them as a sign of an agreed update.
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 64u);
    }
}

// Follows one confirmed selection from the section header to the bytes sent: the update fields,
// the timeout, the packet state, the start block and the transcript must all describe the same
// section.
TEST(SelectFirmwareFile, ConfirmedPacketSelectionAnnouncesTheImage) {
    struct Case {
        uint16_t version;
        uint16_t beta;
        uint32_t startAddress;
        size_t imageSize;
        std::string trace;
    } cases[] = {
        {137, 2, 0x08014000, 300, "desVersion is 131209\n"},  // 2 x 65536 + 137
        {502, 0, 0x00000000, 1, "desVersion is 502\n"},
        {137, 0x8000, 0x1234ABCD, 70000, "desVersion is -2147483511\n"},  // the word as a signed number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Selection s(Device::Packet);
        s.dlg().SetDeviceVersion(130);
        // Family 0x0107 keeps the minimum versions of family 0x0105 out of this test. There, 137
        // with a beta number would be refused and no start block would be sent.
        TellFamily(s, 0x0107, 0);
        // A leftover from an earlier transfer. It must be back at 0 before the image is streamed,
        // or progress would start at 77 bytes.
        s.h.Transfer().m_updateInfo.m_nBytesSent = 77;
        // The second section has another version, size and chip id, so a start block built from
        // the wrong section would show up in each of these fields.
        const std::string path = s.h.Dir().WriteFirmware(
            "fw.dat", {MakeSection(c.version, c.beta, c.startAddress, 0x3009, PatternImage(c.imageSize)),
                       Section(900, 0, 0x5111, 10)});
        ASSERT_EQ(s.Select(path, {IDOK}), 1);

        // For 137 with beta 0x8000 the word is 0x80000089. The transcript prints it as a signed
        // number: -2147483648 + 137 = -2147483511.
        const uint32_t word = static_cast<uint32_t>(c.version) | (static_cast<uint32_t>(c.beta) << 16);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, word);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nStartAddress, c.startAddress);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, c.imageSize);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nBytesSent, 0u);
        EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nSectionOffset, 0);
        EXPECT_EQ(s.h.Transfer().m_fwHeader.chipId, 0x3009u);
        EXPECT_EQ(s.h.Transfer().m_strFirmwarePath, path);
        // The timeout drops from 200 to 10 only once the selection is confirmed; the tests for
        // cancel and refusal still find 200.
        EXPECT_EQ(s.h.Channel().ReadTimeout(), 10u);
        EXPECT_EQ(s.h.PacketState(), 1u);

        // The expected start block has 36 bytes: these 8, then three 4-byte words, then 16 zeros.
        // The words are the version word, the start address and the image size.
        Bytes expected = {0x23, 0x00, 0x16, 0x1F, 0x00, 0x01, 0x1C, 0x00};
        for (const uint32_t v : {word, c.startAddress, static_cast<uint32_t>(c.imageSize)}) {
            // Writes each word low byte first, so 137 beta 2 becomes 89 00 02 00. The image of
            // 70000 bytes (0x00011170) would lose its upper part if the size were sent in 16 bits,
            // which is why it is among the cases.
            for (int k = 0; k < 4; ++k) expected.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        expected.resize(expected.size() + 16, 0);
        const std::vector<sim::Report> written = s.h.Written();
        ASSERT_EQ(written.size(), 1u);
        EXPECT_EQ(written[0][0], 0) << "report id";
        // Skips the report id at index 0, which is not part of the block. Only the first 36 bytes
        // after it are compared; whatever follows in the report is not checked.
        const Bytes actual(written[0].begin() + 1, written[0].begin() + 1 + expected.size());
        EXPECT_EQ(actual, expected) << "\n  sent:     " << Hex(actual.data(), actual.size())
                                    << "\n  expected: " << Hex(expected.data(), expected.size());
        // The order counts as well: the line for the packet sent comes before the one for the
        // target version.
        EXPECT_EQ(s.h.trace.Lines(), (std::vector<std::string>{"SendFirmwarePacket cmd 1\n", c.trace}));
    }
}

TEST(SelectFirmwareFile, ConfirmedFlashCommandSelectionSendsNothing) {
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x3009);
    // Neither section names 0x3009: the first has chip id 0 and the second 0x5111. The first is
    // taken as the fallback, and its start address 0x08003400 is the one a 0x3009 chip needs.
    const std::string path = s.h.Dir().WriteFirmware(
        "fw.dat", {MakeSection(310, 1, 0x08003400, 0, PatternImage(46)), Section(320, 0, 0x5111, 46)});
    ASSERT_EQ(s.Select(path, {IDOK}), 1);
    // Version 310 is 0x136, and beta 1 goes into the upper half.
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 0x00010136u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nSectionOffset, 0)
        << "outside the group the first section is used";
    // The shorter timeout is set for flash-command devices too, although the selection itself
    // sends them nothing.
    EXPECT_EQ(s.h.Channel().ReadTimeout(), 10u);
    EXPECT_EQ(s.Sent(), 0u);
    EXPECT_EQ(s.h.PacketState(), 3u);
    EXPECT_TRUE(s.h.trace.Lines().empty());
    EXPECT_EQ(s.Boxes().size(), 1u) << "the confirmation only";
}

TEST(SelectFirmwareFile, PacketDeviceUsesTheFirstSectionWhateverChipIdIsLeftOver) {
    // A flash-command group chip was read before; the packet update streams the first image, so
    // the start block must describe the first section.
    Selection s(Device::Packet);
    // If the leftover id were used, the section at offset 128 would be chosen, with version 300
    // and 64 bytes. The checks below look for version 200 and 100 bytes.
    s.h.Flash().SetChipId(0x5111);
    const std::string path =
        s.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x3009, 100), Section(300, 0, 0x5111, 64)});
    ASSERT_EQ(s.Select(path, {IDOK}), 1);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nSectionOffset, 0);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 100u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 200u);
    EXPECT_EQ(s.Boxes().size(), 1u) << "no re-check box";
    EXPECT_EQ(s.Sent(), 1u);

    // Neither is a file without any section for that chip refused.
    Selection other(Device::Packet);
    // The same leftover id, but now the file has no section for it. A flash-command device with
    // this id would get no further, as GroupChipWithoutItsSectionEndsSilently shows.
    other.h.Flash().SetChipId(0x5111);
    EXPECT_EQ(other.Select(other.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x3009, 10)}), {IDOK}), 1);
}

TEST(SelectFirmwareFile, GroupChipPicksItsOwnSection) {
    REQUIRE_GROUP_CHIP_TABLE();
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x5111);
    // Two sections carry 0x5111. The earlier one, version 310 at offset 128, must win over version
    // 400 behind it.
    const std::string path = s.h.Dir().WriteFirmware(
        "fw.dat", {Section(200, 0, 0x3009, 100), MakeSection(310, 2, 0x01018000, 0x5111, PatternImage(64)),
                   Section(400, 0, 0x5111, 10)});
    ASSERT_EQ(s.Select(path, {IDOK}), 1);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nSectionOffset, 28 + 100);
    EXPECT_EQ(s.h.Transfer().m_fwHeader.chipId, 0x5111u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nStartAddress, 0x01018000u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 64u);
    // Version 310 (0x136) with beta 2 gives 0x00020136, so the word comes from the chip's own
    // section and not from the first one in the file.
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 0x00020136u);
    EXPECT_EQ(s.Sent(), 0u);
}

TEST(SelectFirmwareFile, GroupChipWithoutItsSectionEndsSilently) {
    REQUIRE_GROUP_CHIP_TABLE();
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x5111);
    // A marker value: if any header had been loaded, the image size would be 100 or that of the
    // 0x5112 section.
    s.h.Transfer().m_updateInfo.m_nImageSize = 4321;
    const std::string path =
        s.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x3009, 100), Section(300, 0, 0x5112)});
    // No answers are queued, because no box may appear. The section for 0x5112 does not help: a
    // group chip takes only the section with its own id and never falls back to the first.
    EXPECT_EQ(s.Select(path), 0);
    EXPECT_TRUE(s.Boxes().empty());
    EXPECT_TRUE(s.h.trace.Lines().empty());
    // The path is stored before a section is looked for, so it names the chosen file even when the
    // selection fails.
    EXPECT_EQ(s.h.Transfer().m_strFirmwarePath, path);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 4321u) << "no header was loaded";
}

TEST(SelectFirmwareFile, ChipReCheckRefusesAnImageOutsideTheGroup) {
    REQUIRE_GROUP_CHIP_TABLE();
    // A 0x3009 device takes the first section; while the confirmation is open the device is
    // swapped for a group chip and read again. The image for 0x3009 must not go to it.
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x3009);
    // The hook stands in for a device read again between the question and the answer. It must be
    // set before Select, which runs it. The section was chosen for 0x3009, so only a second check
    // after the confirmation can notice the change.
    s.h.window.AfterBox([&] { s.h.Flash().SetChipId(0x5111); });
    const std::string path = s.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x3009, 100)});
    EXPECT_EQ(s.Select(path, {IDOK}), 0);
    const std::vector<ShownBox> boxes = s.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "The Firmware not recognized!\n");
    EXPECT_EQ(boxes[1].caption, "Brivon Update v2.30");
    EXPECT_EQ(boxes[1].buttons, MessageBoxButtons::Ok);
    // The second check comes before the timeout is lowered and the target version stored, so a
    // refusal here leaves both at their starting values.
    EXPECT_EQ(s.h.Channel().ReadTimeout(), 200u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 0u);
    EXPECT_EQ(s.Sent(), 0u);

    // A group chip's image passes the same check on another group chip.
    Selection ok(Device::FlashCommand);
    // The chip changes from 0x5112 to 0x5111, both in the group. The check after the confirmation
    // therefore asks for a group section and not for an equal chip id.
    ok.h.Flash().SetChipId(0x5112);
    ok.h.window.AfterBox([&] { ok.h.Flash().SetChipId(0x5111); });
    EXPECT_EQ(ok.Select(ok.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x5112, 100)}), {IDOK}), 1);
}

// The pad read while the confirmation was open keeps its image elsewhere than where the confirmed
// section starts: the erase would miss what is written, so nothing is sent.
TEST(SelectFirmwareFile, MapReCheckRefusesAnImageForAnotherAddress) {
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x3009);
    // 0x1234 is not a group chip, so the group check has nothing against the image. Only the start
    // address differs: the section fits 0x3009 at 0x08003400, while 0x1234 keeps its image at
    // 0x08014000.
    s.h.window.AfterBox([&] { s.h.Flash().SetChipId(0x1234); });
    EXPECT_EQ(s.Select(s.h.Dir().WriteFirmware("fw.dat", {Section(200, 0, 0x3009, 100)}), {IDOK}), 0);
    const std::vector<ShownBox> boxes = s.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "The Firmware not recognized!\n");
    EXPECT_EQ(s.Sent(), 0u);
    EXPECT_EQ(s.h.Transfer().m_updateInfo.m_desVersion, 0u);
}

// The section a flash-command chip takes, and the start address it must have: a chip outside the
// group takes the section made for it when the file has one, else the first; a chip that did not
// say its id takes the first; whichever it takes must start where the chip keeps its image.
TEST(ChooseSection, FlashChipsTakeTheirOwnSectionAndOnlyOneMadeForTheirAddress) {
    TempDir dir;
    // Each section has its own version, from 100 to 500, so the version in the result is enough to
    // tell which one was chosen.
    const SectionPlan forDefault = MakeSection(100, 0, 0x08014000, 0, PatternImage(30, 1));
    const SectionPlan for3009 = MakeSection(200, 0, 0x08003400, 0x3009, PatternImage(30, 2));
    const SectionPlan for1234 = MakeSection(300, 0, 0x08014000, 0x1234, PatternImage(30, 3));
    const SectionPlan for5111 = MakeSection(400, 0, 0x01018000, 0x5111, PatternImage(30, 4));
    const SectionPlan for3009AtDefault = MakeSection(500, 0, 0x08014000, 0x3009, PatternImage(30, 5));
    // With known set to false the chip id counts for nothing, even if one is given: the first
    // section is taken and must start at 0x08014000. That is why a file with only the 0x3009
    // section, at 0x08003400, is refused for such a chip.
    auto facts = [](uint32_t chipId, bool known = true) { return FlashDeviceFacts(chipId, known); };
    struct Case {
        const char* name;
        std::vector<SectionPlan> sections;
        DeviceFacts device;
        RefusalReason refusal;
        uint16_t version;  // of the section chosen (or refused)
    } const cases[] = {
        {"own section second", {forDefault, for3009}, facts(0x3009), RefusalReason::None, 200},
        {"own section first", {for3009, for1234}, facts(0x3009), RefusalReason::None, 200},
        {"no own section: the first", {forDefault, for5111}, facts(0x1234), RefusalReason::None, 100},
        {"no own section, the first for another map",
         {for3009, forDefault},
         facts(0x1234),
         RefusalReason::WrongStartAddress,
         200},
        {"a file for a group chip on 0x3009",
         {for5111},
         facts(0x3009),
         RefusalReason::WrongStartAddress,
         400},
        {"its own chip id at another address",
         {for3009AtDefault},
         facts(0x3009),
         RefusalReason::WrongStartAddress,
         500},
        {"group chip's own section", {for3009, for5111}, facts(0x5111), RefusalReason::None, 400},
        {"chip not known: the first", {forDefault, for3009}, facts(0x3009, false), RefusalReason::None, 100},
        {"chip not known, a file for 0x3009",
         {for3009},
         facts(0x3009, false),
         RefusalReason::WrongStartAddress,
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.WriteFirmware("fw.dat", c.sections);
        const SectionChoice choice = ChooseSection(path, c.device);
        EXPECT_EQ(choice.refusal, c.refusal);
        // The header is filled in for a refused section too, so a caller can say which version was
        // turned down.
        EXPECT_TRUE(choice.headerRead);
        EXPECT_EQ(choice.header.version, c.version);
        // flashBase is 0 when the section is accepted and the address the chip needs when it is
        // refused, for example 0x08014000 for chip 0x1234 offered a section at 0x08003400.
        // imageStart is read only for the refusals, so each case that expects one needs a device
        // with that value set.
        EXPECT_EQ(choice.flashBase, c.refusal == RefusalReason::None ? 0u : *c.device.imageStart);
    }
    // A packet device takes the first section wherever it starts.
    DeviceFacts packet;
    // The first section starts at 0x01018000, which the flash chips 0x3009 and 0x1234 would
    // refuse. Facts left at their defaults ask for no address.
    EXPECT_TRUE(ChooseSection(dir.WriteFirmware("fw.dat", {for5111, forDefault}), packet).ok());
}

// Runs each damaged file on both kinds of device and in both languages. Each time exactly one box
// must appear, the refusal, and the timeout, the packet state and the loaded image size must stay
// as they were.
TEST(SelectFirmwareFile, MalformedFilesAreRefusedBeforeAnythingIsSent) {
    // 28 + 40 = 68 bytes in all. Cutting it to 27 breaks the header, and cutting it to 67 leaves a
    // whole header whose image lacks its last byte.
    const Bytes good = fwgen::BuildFirmwareFile({Section(137, 0, 0x3009, 40)});
    auto cut = [](Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    // Sets the size in the header apart from the bytes that follow it. The claim 0xFFFFFFF0
    // matters most: 28 added to it in 32 bits wraps to 12, which would seem to fit into the
    // 68-byte file, so the end of the image must be worked out in a wider type.
    auto lying = [](uint32_t imageSize, size_t realImage) {
        SectionPlan plan = Section(137, 0, 0x3009, realImage);
        plan.header.imageSize = imageSize;
        return fwgen::BuildFirmwareFile({plan});
    };
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"empty file", {}},
        {"header cut short", cut(good, 27)},
        {"header only, image size 0", lying(0, 0)},
        {"image size 0 with bytes behind", lying(0, 40)},
        {"image one byte short", cut(good, good.size() - 1)},
        {"image size past the end", lying(0xFFFFFFF0, 40)},
    };
    for (const Device device : {Device::Packet, Device::FlashCommand}) {
        for (const uint16_t language : {kLangEnglishUs, kLangChinesePrc}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << (device == Device::Packet ? " packet" : " flash")
                                                << " 0x" << std::hex << language);
                Selection s(device, language);
                s.h.Flash().SetChipId(0x3009);
                s.h.Transfer().m_updateInfo.m_nImageSize = 4321;
                // IDOK is queued on purpose: should a confirmation appear by mistake, it would be
                // accepted, and the checks on the result and on the reports sent would fail.
                EXPECT_EQ(s.Select(s.h.Dir().Write("bad.dat", c.file), {IDOK}), 0);
                const std::vector<ShownBox> boxes = s.Boxes();
                ASSERT_EQ(boxes.size(), 1u) << "the refusal only, no confirmation";
                EXPECT_EQ(boxes[0].text,
                          language == kLangChinesePrc ? "固件不匹配！\n" : "The Firmware not recognized!\n");
                EXPECT_EQ(boxes[0].buttons, MessageBoxButtons::Ok);
                EXPECT_EQ(boxes[0].caption,
                          language == kLangChinesePrc ? "Brivon Update v2.40" : "Brivon Update v2.30");
                EXPECT_EQ(s.Sent(), 0u);
                EXPECT_EQ(s.h.Channel().ReadTimeout(), 200u);
                EXPECT_EQ(s.h.PacketState(), 3u);
                EXPECT_EQ(s.h.Transfer().m_updateInfo.m_nImageSize, 4321u)
                    << "a malformed header is not loaded";
            }
        }
    }
    // The image ending exactly at the end of the file is whole.
    Selection s(Device::FlashCommand);
    // The chip id is needed for the address check: the section made for 0x3009 must start where
    // this chip keeps its image, or the whole file would be refused as well.
    s.h.Flash().SetChipId(0x3009);
    EXPECT_EQ(s.Select(s.h.Dir().Write("good.dat", good), {IDOK}), 1);
}

TEST(SelectFirmwareFile, GroupChipSectionWithItsImagePastTheEndIsRefused) {
    REQUIRE_GROUP_CHIP_TABLE();
    Selection s(Device::FlashCommand);
    s.h.Flash().SetChipId(0x5111);
    Bytes file = fwgen::BuildFirmwareFile({Section(200, 0, 0x3009, 100), Section(300, 0, 0x5111, 64)});
    // The group chip's section is the last one, so the cut takes one byte from its image: it
    // should end at 128 + 28 + 64 = 220 and the file has 219. The header is still found, so the
    // user gets the refusal box, unlike a file with no section for the chip, which ends without
    // one.
    file.resize(file.size() - 1);
    EXPECT_EQ(s.Select(s.h.Dir().Write("bad.dat", file), {IDOK}), 0);
    ASSERT_EQ(s.Boxes().size(), 1u);
    EXPECT_EQ(s.Boxes()[0].text, "The Firmware not recognized!\n");
}

TEST(SelectFirmwareFile, FileGoneAfterTheDialogEndsSilently) {
    Selection s(Device::Packet);
    // File only gives a path here and nothing is written to it, so the file cannot be opened. This
    // ends without a box, while a file that opens but is empty gets the refusal.
    EXPECT_EQ(s.Select(s.h.Dir().File("vanished.dat"), {IDOK}), 0);
    EXPECT_TRUE(s.Boxes().empty());
    EXPECT_EQ(s.h.Transfer().m_strFirmwarePath, s.h.Dir().File("vanished.dat"));
    EXPECT_EQ(s.Sent(), 0u);
}

}  // namespace
}  // namespace brivon::test
