// Bad firmware files, through the whole update on both bootloader families: headers cut short,
// empty images, images past the end of the file, sizes that would wrap 32-bit offsets or declare
// more than 2 GiB, many sections, and a file replaced after the user confirmed it. Each is
// refused or ends cleanly: the device gets nothing the user did not confirm, its memory stays
// as it was, and an update with a good file afterwards succeeds.
#include <gtest/gtest.h>

#include <functional>

#include "common/Bytes.h"
#include "support/Harness.h"
#include "support/OpenFiles.h"
#include "support/Sections.h"

namespace brivon::test {
namespace {

using fwgen::MakeSection;
using fwgen::PatternImage;
using fwgen::SectionPlan;
using sim::Report;

enum class Kind { Packet, Flash, Group };
constexpr uint32_t kGroup = 0x3010;
constexpr const char* kRefused = "The Firmware not recognized!\n";

// The dialog on a pad of `kind`, and what a bad file may and may not do to it.
struct Bench {
    explicit Bench(Kind k) : kind(k) {
        if (kind == Kind::Packet) {
            packet = h.AddPacketPad(kBootTypeWord, 300);
        } else {
            flash = h.AddFlashPad(kind == Kind::Flash ? 0x3009 : kGroup, 300);
        }
        h.Start();
    }

    uint32_t Start() const { return flash ? flash->Map().flashBase : 0x08004000u; }
    uint32_t Chip() const { return kind == Kind::Group ? kGroup : 0x3009u; }

    // Reports other than the packet update's opening request and retries: what a file can cause.
    std::vector<Report> FileDrivenReports() const {
        std::vector<Report> out;
        for (const Report& r : h.Written()) {
            if (kind == Kind::Packet && (r[3] == 0x1A || r[3] == 0x1D)) continue;
            out.push_back(r);
        }
        return out;
    }
    // No byte of the device's memory or transfer was changed.
    void ExpectDeviceUntouched() const {
        if (packet) {
            const auto st = packet->GetStatus();
            EXPECT_FALSE(st.infoReceived);
            EXPECT_TRUE(st.image.empty());
            EXPECT_EQ(st.version, 300u);
        } else {
            EXPECT_TRUE(flash->Erased().empty());
            EXPECT_TRUE(flash->Written().empty());
            EXPECT_EQ(flash->ReadWord(flash->Map().versionAddress), 300u);
        }
    }
    // The device holds `image` with `version` as its version word.
    void ExpectOnDevice(const Bytes& image, uint16_t version) const {
        if (packet) {
            EXPECT_EQ(packet->GetStatus().image, image);
            EXPECT_EQ(packet->GetStatus().version, version);
        } else {
            Bytes expected = image;
            const MemoryMap map = flash->Map();
            if (map.versionAddress >= map.flashBase &&
                map.versionAddress + 4 <= map.flashBase + image.size()) {
                PutLe32(expected, map.versionAddress - map.flashBase, version);
            }
            EXPECT_EQ(flash->ReadMemory(map.flashBase, static_cast<uint32_t>(image.size())), expected);
            EXPECT_EQ(flash->ReadWord(map.versionAddress), version);
        }
    }
    // An update with a good file puts it on the device.
    void ExpectGoodUpdateAfterwards() {
        const Bytes image = PatternImage(120, 77);
        h.Update(h.Dir().Write("good.dat",
                               fwgen::BuildFirmwareFile({MakeSection(640, 0, Start(), Chip(), image)})));
        EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
        ExpectOnDevice(image, 640);
    }

    Kind kind;
    Harness h;
    std::shared_ptr<sim::SimPacketDevice> packet;
    std::shared_ptr<sim::SimFlashDevice> flash;
};

// How a bad file ends: refused with the "not recognized" box, or (a group chip that finds no
// section of its own) without any box.
enum class End { RefusedWithBox, RefusedSilently };

TEST(BadFiles, EachIsRefusedAndNothingReachesTheDevice) {
    const Bytes good = fwgen::BuildFirmwareFile({MakeSection(137, 0, 0x08014000, kGroup, PatternImage(60))});
    struct Case {
        const char* name;
        Bytes file;
        End packetAndFlash;  // the first section is used
        End group;           // the section of chip 0x3010 is looked up
    } cases[] = {
        {"0 bytes", {}, End::RefusedWithBox, End::RefusedSilently},
        {"27 bytes: the header cut short", Cut(good, 27), End::RefusedWithBox, End::RefusedSilently},
        {"28 bytes: a header declaring an image", Cut(good, 28), End::RefusedWithBox, End::RefusedWithBox},
        {"28 bytes: a header with imageSize 0", fwgen::BuildFirmwareFile({LyingSection(kGroup, 0, 0)}),
         End::RefusedWithBox, End::RefusedWithBox},
        {"imageSize 0 with bytes behind", fwgen::BuildFirmwareFile({LyingSection(kGroup, 0, 64)}),
         End::RefusedWithBox, End::RefusedWithBox},
        {"image one byte past the end", Cut(good, good.size() - 1), End::RefusedWithBox, End::RefusedWithBox},
        {"declared size of 2 GiB", fwgen::BuildFirmwareFile({LyingSection(kGroup, 0x80000000u, 64)}),
         End::RefusedWithBox, End::RefusedWithBox},
        {"declared size of 4 GiB - 1", fwgen::BuildFirmwareFile({LyingSection(kGroup, 0xFFFFFFFFu, 64)}),
         End::RefusedWithBox, End::RefusedWithBox},
        // 28 + 0xFFFFFFE4 is 2^32: a 32-bit offset would wrap back onto the first header and scan
        // forever; the scan moves past the end instead.
        {"a size that wraps a 32-bit offset",
         fwgen::BuildFirmwareFile({LyingSection(0x3009, 0xFFFFFFE4u, 64)}), End::RefusedWithBox,
         End::RefusedSilently},
        {"a section inside an image declared past the end",
         fwgen::BuildFirmwareFile(
             {LyingSection(0x3009, 0xFFFFFFE4u - 64, 0), MakeSection(1, 0, 0, kGroup, PatternImage(64))}),
         End::RefusedWithBox, End::RefusedSilently},
    };
    for (const Kind kind : {Kind::Packet, Kind::Flash, Kind::Group}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << static_cast<int>(kind));
            Bench b(kind);
            b.h.Update(b.h.Dir().Write("bad.dat", c.file));
            const End expected = kind == Kind::Group ? c.group : c.packetAndFlash;
            EXPECT_EQ(b.h.Outcome(), OutcomeKind::Refused);
            const auto boxes = b.h.Boxes();
            if (expected == End::RefusedWithBox) {
                ASSERT_EQ(boxes.size(), 1u) << "the refusal, no confirmation";
                EXPECT_EQ(boxes[0].text, kRefused);
            } else {
                EXPECT_TRUE(boxes.empty());
            }
            EXPECT_TRUE(b.FileDrivenReports().empty()) << "nothing the user did not confirm";
            b.ExpectDeviceUntouched();
            EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath));
            EXPECT_TRUE(b.h.window.Enabled(IDC_USB_UPDATE));
            b.ExpectGoodUpdateAfterwards();
        }
    }
}

// Thousands of sections: a group chip finds its own behind all the others (and nothing when it
// has none); the other devices take the first.
TEST(BadFiles, ManySections) {
    for (const bool withOwn : {true, false}) {
        std::vector<SectionPlan> sections;
        for (uint32_t i = 0; i < 3000; ++i) {
            sections.push_back(MakeSection(200, 0, 0x08014000, 0x7000 + i, PatternImage(5, i)));
        }
        const Bytes own = PatternImage(90, 8);
        if (withOwn) sections.push_back(MakeSection(210, 0, 0x01018000, kGroup, own));
        for (const Kind kind : {Kind::Packet, Kind::Group}) {
            SCOPED_TRACE(testing::Message()
                         << "own section " << withOwn << ", kind " << static_cast<int>(kind));
            Bench b(kind);
            b.h.Update(b.h.Dir().Write("many.dat", fwgen::BuildFirmwareFile(sections)));
            if (kind == Kind::Packet) {
                EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
                EXPECT_EQ(b.packet->GetStatus().image, PatternImage(5, 0));
            } else if (withOwn) {
                EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
                EXPECT_EQ(b.flash->ReadMemory(0x01018000, 90), own);
            } else {
                EXPECT_EQ(b.h.Outcome(), OutcomeKind::Refused);
                EXPECT_EQ(b.h.Engine().LastOutcome()->refusal, RefusalReason::NoSectionForChip);
                EXPECT_TRUE(b.h.Boxes().empty());
                b.ExpectDeviceUntouched();
            }
        }
    }
}

// The file is replaced by another firmware while the confirmation is open: the user confirmed
// one version and image, the file now holds another. The image was read with the header the
// confirmation showed, so the pad gets what was confirmed and no byte of the other image.
TEST(BadFiles, FileReplacedWhileTheConfirmationIsOpenPutsTheConfirmedImageOnThePad) {
    struct Case {
        const char* name;
        size_t otherSize;
        uint16_t otherVersion;
    } cases[] = {
        {"another version, same size", 100, 999},
        {"another version, larger", 300, 999},
        {"same version, another size", 60, 520},
    };
    for (const Kind kind : {Kind::Packet, Kind::Flash, Kind::Group}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << static_cast<int>(kind));
            Bench b(kind);
            const Bytes confirmed = PatternImage(100, 1);
            const Bytes other = PatternImage(c.otherSize, 2);
            const std::string path = b.h.Dir().Write(
                "fw.dat", fwgen::BuildFirmwareFile({MakeSection(520, 0, b.Start(), b.Chip(), confirmed)}));
            b.h.window.OnConfirm([&] {
                ASSERT_TRUE(fwgen::WriteBytes(path, fwgen::BuildFirmwareFile({MakeSection(
                                                        c.otherVersion, 0, b.Start(), b.Chip(), other)})));
            });
            b.h.Update(path);
            b.h.window.OnConfirm(nullptr);
            EXPECT_EQ(b.h.Outcome(), OutcomeKind::Upgraded);
            EXPECT_FALSE(FileIsOpen(b.h.Transfer().m_strFirmwarePath));
            b.ExpectOnDevice(confirmed, 520);
            ASSERT_FALSE(b.h.Boxes().empty());
            EXPECT_EQ(b.h.Boxes().back().text, "\n Firmware upgraded! \n");
            b.ExpectGoodUpdateAfterwards();
        }
    }
}

}  // namespace
}  // namespace brivon::test
