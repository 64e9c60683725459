// A firmware file is opened and walked once per choice of it: the section choice, the image the
// update sends and (in the command-line tool) the account of a refused file come from what was
// read then. What happens to the path afterwards (another file put in its place) does not reach
// the pad; a file changed in place under the header that was read is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "common/Bytes.h"
#include "firmware/FirmwareFile.h"
#include "firmware/ParsedFirmware.h"
#include "support/Harness.h"

namespace brivon::test {
namespace {

using fwgen::MakeSection;
using fwgen::PatternImage;

// Puts another file in the place of `path` (a new file renamed over it: the path now names it).
void ReplaceByRename(const std::string& path, const Bytes& bytes) {
    const std::string other = path + ".new";
    ASSERT_TRUE(fwgen::WriteBytes(other, bytes));
    std::error_code error;
    std::filesystem::rename(other, path, error);
    ASSERT_FALSE(error) << error.message();
}

TEST(FirmwareReadOnce, TheImageComesFromTheFileAsItWasOpened) {
#ifdef _WIN32
    GTEST_SKIP() << "an open file cannot be renamed over on Windows";
#endif
    TempDir dir;
    const Bytes first = PatternImage(300, 1);
    const Bytes second = PatternImage(200, 2);
    const std::string path = dir.WriteFirmware("fw.dat", {MakeSection(130, 0, 0x08003400, 0x3009, second),
                                                          MakeSection(137, 0, 0x01018000, 0x5111, first)});
    std::optional<CParsedFirmware> file = CParsedFirmware::Read(path);
    ASSERT_TRUE(file);
    const std::optional<FirmwareSection> section = file->FirstSectionFor(0x5111);
    ASSERT_TRUE(section);
    ReplaceByRename(path, fwgen::BuildFirmwareFile({MakeSection(999, 0, 0x01018000, 0x5111, second)}));

    std::vector<uint8_t> image;
    ASSERT_TRUE(file->LoadImage(section->offset, section->header, image));
    EXPECT_EQ(image, first);
    // A copy of the parsed file loads from the same open file.
    const CParsedFirmware copy = *file;
    file.reset();
    image.clear();
    ASSERT_TRUE(copy.LoadImage(section->offset, section->header, image));
    EXPECT_EQ(image, first);
    EXPECT_EQ(copy.Path(), path);
}

TEST(FirmwareReadOnce, AFileChangedInPlaceUnderItsHeaderIsNotLoaded) {
    TempDir dir;
    const std::string path =
        dir.WriteFirmware("fw.dat", {MakeSection(137, 0, 0x08003400, 0x3009, PatternImage(64, 1))});
    const std::optional<CParsedFirmware> file = CParsedFirmware::Read(path);
    ASSERT_TRUE(file);
    const std::optional<FirmwareSection> section = file->FirstSection();
    ASSERT_TRUE(section);
    // The same file, its version changed: the header read no longer stands there.
    ASSERT_TRUE(fwgen::WriteBytes(
        path, fwgen::BuildFirmwareFile({MakeSection(138, 0, 0x08003400, 0x3009, PatternImage(64, 1))})));
    std::vector<uint8_t> image;
    EXPECT_FALSE(file->LoadImage(section->offset, section->header, image));
    // Nor is an image from a file parsed without being kept open.
    CFirmwareFile plain;
    ASSERT_NE(plain.Open(path), 0);
    const CParsedFirmware unkept = CParsedFirmware::Parse(plain, static_cast<uint64_t>(plain.GetLength()));
    ASSERT_TRUE(unkept.FirstSection());
    EXPECT_FALSE(unkept.LoadImage(0, unkept.FirstSection()->header, image));
}

// A front end that read the file already hands it to the engine: the update takes it as read,
// even when the path names another file by the time the pad asks for its image.
TEST(FirmwareReadOnce, AnEngineGivenTheFileReadDoesNotReadThePathAgain) {
#ifdef _WIN32
    GTEST_SKIP() << "an open file cannot be renamed over on Windows";
#endif
    Harness h;
    auto pad = h.AddFlashPad(0x3009, 130);
    h.StartEngine();
    const Bytes image = PatternImage(150, 4);
    const std::string path = h.WriteFirmware({MakeSection(137, 0, 0x08003400, 0x3009, image)});
    std::optional<CParsedFirmware> read = CParsedFirmware::Read(path);
    ASSERT_TRUE(read);
    h.engine->UseFirmwareFile(std::make_shared<const CParsedFirmware>(std::move(*read)));
    ReplaceByRename(path, Bytes(40, 0));  // junk now stands at the path
    ASSERT_EQ(h.EngineFindsPad(), 1);
    ASSERT_TRUE(h.EngineUpdate(path));
    EXPECT_EQ(h.Outcome(), OutcomeKind::Upgraded);
    Bytes expected = image;  // the version word lies inside this chip's image area
    PutLe32(expected, 0x34, 137);
    EXPECT_EQ(pad->ReadMemory(0x08003400, 150), expected);
    // Another path is read afresh: junk is refused.
    const std::string other = h.WriteFile(Bytes(40, 0));
    ASSERT_TRUE(h.EngineUpdate(other));
    EXPECT_EQ(h.Outcome(), OutcomeKind::Refused);
}

}  // namespace
}  // namespace brivon::test
