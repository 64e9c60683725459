// The section header codec and the lookup of a chip's section in a firmware file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/FirmwareSection.h"
#include "support/FakeWindow.h"
#include "support/Sections.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

using fwgen::MakeSection;
using fwgen::PatternImage;
using fwgen::SectionPlan;
using Bytes = std::vector<uint8_t>;

// Parsing and serializing are checked against the same 28 bytes: each field is read from raw and
// compared, then the header is written back and must give raw again. A change to one direction
// alone, or a field dropped on the way, makes the last check fail.
TEST(SectionHeader, FieldsAreLittleEndianAtTheirOffsets) {
    // Low byte first: 0x89 0x00 gives version 137, 0x00 0x40 0x01 0x08 gives start address
    // 0x08014000, and 0x2C 0x01 0x00 0x00 gives image size 0x12C = 300. The last twelve bytes, 1
    // to 12, belong to no field checked by name here, but the round trip must still keep them.
    const Bytes raw = {0x89, 0x00, 0x02, 0x00, 0x00, 0x40, 0x01, 0x08, 0x2C, 0x01, 0x00, 0x00, 0x11, 0x51,
                       0x00, 0x00, 1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12};
    const FirmwareSectionHeader h =
        ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize>(raw.data(), 28));
    EXPECT_EQ(h.version, 137);
    EXPECT_EQ(h.beta, 2);
    EXPECT_EQ(h.startAddress, 0x08014000u);
    EXPECT_EQ(h.imageSize, 300u);
    EXPECT_EQ(h.chipId, 0x5111u);
    // The beta number fills the upper 16 bits and the version the lower 16: (2 << 16) | 137 =
    // 0x00020089.
    EXPECT_EQ(h.VersionWord(), 0x00020089u);
    Bytes back(28);
    SerializeSectionHeader(h, std::span<uint8_t, kSectionHeaderSize>(back.data(), 28));
    EXPECT_EQ(back, raw) << Hex(back.data(), back.size());
}

// Each case writes a file and compares the offset of the header found, counted from the start of
// the file. The scan steps from one header to the next by 28 plus the image size, so a wrong size
// in one header decides whether anything behind it can be reached.
TEST(FindFirmwareSection, ReturnsTheOffsetOfTheFirstMatchingHeader) {
    TempDir dir;
    // The first section takes 28 + 100 = 128 bytes, so the second header starts at 128. The
    // "header cut short" case relies on this when it keeps 128 + 16 bytes.
    const Bytes two = fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 100), Section(100, 0, 0x5111, 64)});
    struct Case {
        const char* name;
        Bytes file;
        uint32_t chipId;
        // Offset of the matching header, or -1 for none. 0 cannot stand for "not found", since it
        // is where the first section starts.
        int32_t expected;
    } cases[] = {
        {"one section, matching", fwgen::BuildFirmwareFile({Section(100, 0, 0x5111, 16)}), 0x5111, 0},
        {"one section, chip id ignored for others", fwgen::BuildFirmwareFile({Section(100, 0, 0x5111, 16)}),
         0x5112, -1},
        {"second of two matches", two, 0x5111, 28 + 100},
        {"first of two matches", two, 0x3009, 0},
        {"duplicates: the first wins",
         fwgen::BuildFirmwareFile(
             {Section(100, 0, 0x3009, 10), Section(137, 0, 0x5111, 20), Section(200, 0, 0x5111, 30)}),
         0x5111, 28 + 10},
        {"no section for the chip",
         fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 10), Section(100, 0, 0x5113, 20)}), 0x5111, -1},
        {"last section ends exactly at the end",
         fwgen::BuildFirmwareFile(
             {Section(100, 0, 0x3009, 10), Section(100, 0, 0x5111, 20), Section(100, 0, 0x5200, 7)}),
         0x5200, 28 + 10 + 28 + 20},
        {"chip id 0 is a value like any other",
         fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 10), Section(100, 0, 0, 5)}), 0, 28 + 10},
        {"empty image sections are stepped over",
         fwgen::BuildFirmwareFile(
             {Section(100, 0, 0x3009, 0), Section(100, 0, 0x3009, 0), Section(100, 0, 0x5111, 3)}),
         0x5111, 56},
        // Stray bytes behind the last image are no header: zeros there must not pass for chip id 0.
        {"tail shorter than a header",
         Cut(fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 10), Section(100, 0, 0, 28)}), 28 + 10 + 27),
         0, -1},
        {"zero tail shorter than a header",
         [] {
             Bytes b = fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 10)});
             // Twenty zero bytes are too few for a header but enough to cover the place of the
             // chip id. A scan that took them as a header would match chip id 0 at offset 38.
             b.resize(b.size() + 20, 0);
             return b;
         }(),
         0, -1},
        // The second header is cut after its chip id: still no match, and the scan ends.
        {"header cut short", Cut(two, 128 + 16), 0x5111, -1},
        // 28 + size wraps to 0 in 32 bits: a scan in 32 bits would read the same header for ever.
        {"image size wrapping onto the same header",
         fwgen::BuildFirmwareFile({LyingSection(0x3009, 0xFFFFFFE4, 0), Section(100, 0, 0x5111, 8)}), 0x5111,
         -1},
        // 28 + size wraps to 12: a scan in 32 bits would land inside the header.
        {"image size wrapping forward",
         fwgen::BuildFirmwareFile({LyingSection(0x3009, 0xFFFFFFF0, 40), Section(100, 0, 0x5111, 8)}), 0x5111,
         -1},
        {"image size past the end", fwgen::BuildFirmwareFile({LyingSection(0x3009, 0x7FFFFFFF, 40)}), 0x5111,
         -1},
        {"a matching header whose image is past the end is still found",
         fwgen::BuildFirmwareFile({Section(100, 0, 0x3009, 4), LyingSection(0x5111, 0xFFFFFFFF, 4)}), 0x5111,
         32},
        {"empty file", {}, 0, -1},
        {"file shorter than a header", Bytes(27, 0), 0, -1},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.Write("case" + std::to_string(n++) + ".dat", c.file);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(FindFirmwareSection(path, c.chipId), c.expected) << c.name;
    }
}

// The lookup asks for chip id 0, and the answer must be -1 and not 0, because a caller would take
// 0 as a section at the start of the file.
TEST(FindFirmwareSection, PathsThatCannotBeOpenedGiveMinusOne) {
    TempDir dir;
    EXPECT_EQ(FindFirmwareSection(dir.File("missing.dat"), 0), -1);
    EXPECT_EQ(FindFirmwareSection(dir.Path().string(), 0), -1) << "a directory";
    EXPECT_EQ(FindFirmwareSection("", 0), -1);
}

TEST(FindFirmwareSection, FindsSectionsBehindLargeImagesWithoutReadingThem) {
    // A sparse file: a 60 MiB image that is never written, then the section looked for.
    TempDir dir;
    const std::string path = dir.File("large.dat");
    const uint32_t bigImage = 60u << 20;
    // The header claims a 60 MiB image but no image bytes follow it, so the file written next is
    // only 28 bytes long. Growing it afterwards makes the claim true without writing the image.
    std::vector<SectionPlan> plans = {LyingSection(0x3009, bigImage, 0)};
    ASSERT_FALSE(dir.Write("large.dat", fwgen::BuildFirmwareFile(plans)).empty());
    std::error_code error;
    std::filesystem::resize_file(path, 28 + uint64_t{bigImage}, error);
    // A file system that cannot grow the file this way says nothing about the lookup, so the test
    // is skipped and does not fail.
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();
    const Bytes second = fwgen::BuildFirmwareFile({Section(100, 0, 0x5111, 8)});
    // Append mode puts the second section at the end of the grown file, exactly where the first
    // header says its image ends.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(second.data(), 1, second.size(), f), second.size());
    std::fclose(f);
    // 28 + 62914560 = 62914588, which fits in the signed 32-bit result.
    EXPECT_EQ(FindFirmwareSection(path, 0x5111), static_cast<int32_t>(28 + bigImage));

    // A file larger than any firmware file (64 MiB) is not one: it is not scanned at all.
    std::filesystem::resize_file(path, kMaxFirmwareFileSize + 1, error);
    ASSERT_FALSE(error);
    // The header at offset 0 still carries 0x3009, so a scan would return 0 at once. Only the size
    // limit can give -1 here.
    EXPECT_EQ(FindFirmwareSection(path, 0x3009), -1);
    // 2^31 is one more than a signed 32-bit number can hold. A length kept in such a number would
    // turn negative and could slip under the limit.
    std::filesystem::resize_file(path, uint64_t{1} << 31, error);
    ASSERT_FALSE(error);
    EXPECT_EQ(FindFirmwareSection(path, 0x3009), -1);
}

}  // namespace
}  // namespace brivon::test
