// The parts of the command-line tool that need no process of their own: its message catalogue
// and the order of versions its confirmation names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "cli/Versions.h"
#include "common/VersionWord.h"

namespace brivon::test {
namespace {

using cli::Msg;

std::vector<std::string> Placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at + 1)) {
        found.push_back(text.substr(at, 3));
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(CliMessages, EveryMessageHasBothLanguagesWithTheSameFigures) {
    for (int i = 0; i < static_cast<int>(Msg::Count); ++i) {
        const std::string english = cli::MessageText(static_cast<Msg>(i), false);
        const std::string chinese = cli::MessageText(static_cast<Msg>(i), true);
        EXPECT_FALSE(english.empty()) << i;
        EXPECT_NE(english, chinese) << "message " << i << " is not translated: " << english;
        EXPECT_EQ(Placeholders(english), Placeholders(chinese)) << english << "\n" << chinese;
    }
    const cli::Messages english(false);
    const cli::Messages chinese(true);
    EXPECT_EQ(english(Msg::CommandNeedsFile, {"info"}), "info needs a firmware file: info FILE");
    EXPECT_EQ(chinese(Msg::Failed, {"x"}), "更新失败：x");
    EXPECT_EQ(chinese.SystemReason(2), "没有那个文件或目录");
    EXPECT_EQ(chinese.SystemReason(9999), "系统错误 9999");
    EXPECT_NE(std::string(english.Help()), chinese.Help());
}

TEST(CliVersions, AFilesFirmwareAgainstThePads) {
    using cli::VersionRelation;
    struct Case {
        uint32_t file;
        uint32_t pad;
        VersionRelation relation;
    } const cases[] = {
        {137, 130, VersionRelation::Newer},
        {130, 137, VersionRelation::Older},
        {130, 130, VersionRelation::Same},
        {MakeVersionWord(130, 2), 130, VersionRelation::Older},  // a beta before its release
        {130, MakeVersionWord(130, 2), VersionRelation::Newer},  // the release after its beta
        {MakeVersionWord(130, 3), MakeVersionWord(130, 2),
         VersionRelation::Newer},                                // later betas after earlier
        {MakeVersionWord(131, 1), 130, VersionRelation::Newer},  // a beta of a later version
        {MakeVersionWord(130, 2), MakeVersionWord(130, 2), VersionRelation::Same},
        {100, kNoValidFirmware, VersionRelation::Unknown},
        {100, kVersionNotRead, VersionRelation::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::RelationOf(c.file, c.pad), c.relation) << std::hex << c.file << " against " << c.pad;
    }
    EXPECT_EQ(cli::VersionText(MakeVersionWord(314, 2)), "3.14 beta2");
    EXPECT_EQ(cli::VersionText(5), "0.05");
}

}  // namespace
}  // namespace brivon::test
