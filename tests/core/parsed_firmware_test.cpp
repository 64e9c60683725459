// A firmware file parsed once: its sections, their problems and the first section of each chip,
// read forward a block at a time, in memory that does not grow with the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "firmware/FirmwareChoice.h"
#include "firmware/ParsedFirmware.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {
namespace {

using fwgen::MakeSection;
using fwgen::PatternImage;
using Bytes = std::vector<uint8_t>;

DeviceFacts FlashChip(uint32_t chipId, bool group, uint32_t flashBase) {
    DeviceFacts facts;
    facts.section = group ? SectionRule::OwnOnly : SectionRule::OwnWhenThere;
    facts.chipId = chipId;
    facts.imageStart = flashBase;
    return facts;
}

// The largest file a firmware file may be, all zeros: an empty section every 28 bytes, two
// million and more of them, and four bytes left over. One run of sections, one run of a problem.
TEST(ParsedFirmware, SixtyFourMegabytesOfZerosAreOneRun) {
    TempDir dir;
    const std::string path = dir.File("zeros.dat");
    ASSERT_FALSE(dir.Write("zeros.dat", {}).empty());
    std::error_code error;
    std::filesystem::resize_file(path, kMaxFirmwareFileSize, error);
    if (error) GTEST_SKIP() << "no sparse files here: " << error.message();

    const std::optional<CParsedFirmware> file = CParsedFirmware::Read(path);
    ASSERT_TRUE(file.has_value());
    constexpr uint64_t kSections = kMaxFirmwareFileSize / kSectionHeaderSize;
    EXPECT_EQ(file->Length(), kMaxFirmwareFileSize);
    EXPECT_FALSE(file->TooLarge());
    EXPECT_EQ(file->SectionCount(), kSections);
    ASSERT_EQ(file->Runs().size(), 1u);
    EXPECT_EQ(file->Runs()[0].offset, 0u);
    EXPECT_EQ(file->Runs()[0].count, kSections);
    EXPECT_EQ(file->UnlistedSections(), 0u);
    ASSERT_EQ(file->Problems().size(), 2u);
    EXPECT_EQ(file->Problems()[0].kind, ProblemKind::ImageSizeZero);
    EXPECT_EQ(file->Problems()[0].count, kSections);
    EXPECT_EQ(file->Problems()[1].kind, ProblemKind::HeaderCutShort);
    EXPECT_EQ(file->Problems()[1].offset, kSections * kSectionHeaderSize);
    EXPECT_EQ(file->Problems()[1].have, 4u);

    // Refused as it was before: nothing to write for a chip outside the group, no section of its
    // own for a group chip.
    EXPECT_EQ(ChooseSection(*file, FlashChip(0x3009, false, 0x08003400)).refusal,
              RefusalReason::NotRecognized);
    EXPECT_EQ(ChooseSection(*file, FlashChip(0x5111, true, 0x01018000)).refusal,
              RefusalReason::NoSectionForChip);
    EXPECT_EQ(ChooseSection(*file, DeviceFacts{}).refusal, RefusalReason::NotRecognized);
}

// Sections every one unlike the one before, and a problem in every other one: past a thousand
// runs of each the rest is counted, not kept.
TEST(ParsedFirmware, WhatIsKeptIsBounded) {
    constexpr uint32_t kCount = 2200;
    std::vector<fwgen::SectionPlan> sections;
    for (uint32_t i = 0; i < kCount; ++i) {
        sections.push_back(MakeSection(100, 0, 0x08014000, 0x1000 + i, PatternImage(i % 2, i)));
    }
    TempDir dir;
    const std::optional<CParsedFirmware> file =
        CParsedFirmware::Read(dir.Write("many.dat", fwgen::BuildFirmwareFile(sections)));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->SectionCount(), kCount);
    EXPECT_EQ(file->Runs().size(), CParsedFirmware::kMaxKeptRuns);
    EXPECT_EQ(file->UnlistedSections(), kCount - CParsedFirmware::kMaxKeptRuns);
    EXPECT_EQ(file->Problems().size(), CParsedFirmware::kMaxKeptRuns);
    EXPECT_EQ(file->UnlistedProblems(), kCount / 2 - CParsedFirmware::kMaxKeptRuns);
    // Every chip's first section is still found, past the runs kept too.
    const std::optional<FirmwareSection> last = file->FirstSectionFor(0x1000 + kCount - 1);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->header.chipId, 0x1000 + kCount - 1);
}

// Headers are read from blocks of the file: one that straddles a block's end, one that lies
// beyond the block after a large image, one cut short by the file's end.
TEST(ParsedFirmware, HeadersAcrossTheReadBlocksAreFound) {
    constexpr uint32_t kBlock = CSectionWalk::kBlockSize;
    const std::vector<fwgen::SectionPlan> sections = {
        MakeSection(101, 0, 0x08003400, 0x3009,
                    PatternImage(kBlock - 28 - 10, 1)),                        // next header at block - 10
        MakeSection(102, 0, 0x01018000, 0x5111, PatternImage(3 * kBlock, 2)),  // next one blocks further
        MakeSection(103, 0, 0x08014000, 0x1234, PatternImage(5, 3)),
    };
    Bytes bytes = fwgen::BuildFirmwareFile(sections);
    bytes.insert(bytes.end(), {1, 2, 3});  // a header cut short
    TempDir dir;
    const std::optional<CParsedFirmware> file = CParsedFirmware::Read(dir.Write("blocks.dat", bytes));
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->SectionCount(), 3u);
    EXPECT_EQ(file->FirstSectionFor(0x5111)->offset, kBlock - 10u);
    EXPECT_EQ(file->FirstSectionFor(0x5111)->header.version, 102);
    EXPECT_EQ(file->FirstSectionFor(0x1234)->offset, kBlock - 10u + 28 + 3 * kBlock);
    EXPECT_EQ(file->FirstSectionFor(0x1234)->header.imageSize, 5u);
    ASSERT_EQ(file->Problems().size(), 1u);
    EXPECT_EQ(file->Problems()[0].kind, ProblemKind::HeaderCutShort);
    EXPECT_EQ(file->Problems()[0].have, 3u);
    EXPECT_EQ(ChooseSection(*file, FlashChip(0x5111, true, 0x01018000)).offset,
              static_cast<int32_t>(kBlock - 10));
}

}  // namespace
}  // namespace brivon::test
