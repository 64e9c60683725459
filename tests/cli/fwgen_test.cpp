// brivon-fwgen as a new user runs it: a file made for a chip starts where that chip keeps its
// firmware, so the first file generated for a pad is one the pad takes.
#include <gtest/gtest.h>

#include "cli/CliRun.h"

namespace brivon::test {
namespace {

inline constexpr const char* kFwgen = BRIVON_FWGEN_PATH;

TEST(Fwgen, TheStartAddressIsWhereTheChipKeepsItsFirmware) {
    TempDir dir;
    struct Case {
        std::vector<std::string> options;
        const char* start;  // as info shows it
    } const cases[] = {
        {{"--chip", "0x3009"}, "0x08003400"},
        {{"--chip", "0x5111"}, "0x01018000"},
        {{"--chip", "0x6007"}, "0x01018000"},
        {{"--chip", "0x1234"}, "0x08014000"},
        {{}, "0x08014000"},
        {{"--chip", "0x3009", "--start", "0x08014000"}, "0x08014000"},  // given: as given
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-q", "-o", "fw.dat", "--version", "1.37", "--pattern", "100"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult made = RunProgram(kFwgen, dir, args);
        ASSERT_EQ(made.status, 0) << Describe(made);
        const RunResult info = RunCli(dir, {"info", "fw.dat"});
        EXPECT_TRUE(Has(info.out, std::string("start address ") + c.start + ",")) << Describe(info);
    }

    // The file made for chip 0x3009 updates a pad of that chip.
    ASSERT_EQ(RunProgram(kFwgen, dir, {"-q", "-o", "fw.dat", "--version", "1.37", "--chip", "0x3009"}).status,
              0);
    const RunResult update =
        RunCli(dir, {"--simulate", "flash,chip=0x3009,version=130", "--yes", "update", "fw.dat"});
    EXPECT_EQ(update.status, 0) << Describe(update);
    EXPECT_TRUE(Has(update.out, "Firmware upgraded!\n")) << Describe(update);
}

}  // namespace
}  // namespace brivon::test
