// The device table and what follows from it outside the code: every supported vendor/product pair
// has its line in the udev rule and its modalias in the AppStream metainfo, and every family of the
// table has a simulated pad and a line in the help. A family or a pair added to the table and
// forgotten in one of those places fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/Messages.h"
#include "devices/SupportedDevices.h"
#include "family/DeviceFamily.h"
#include "sim/SimulatedGamepad.h"

namespace brivon::test {
namespace {

using Pair = std::pair<unsigned, unsigned>;

std::string ReadData(const std::string& name) {
    std::ifstream in(std::string(BRIVON_DATA_DIR) + "/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every match of `pattern`'s two hexadecimal groups in `text`, in order.
std::vector<Pair> PairsIn(const std::string& text, const std::regex& pattern) {
    std::vector<Pair> pairs;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
         ++it) {
        pairs.emplace_back(std::stoul((*it)[1].str(), nullptr, 16), std::stoul((*it)[2].str(), nullptr, 16));
    }
    return pairs;
}

std::vector<Pair> TablePairs() {
    std::vector<Pair> pairs;
    for (const SupportedDevice& row : SupportedDevices().Rows())
        pairs.emplace_back(row.vendorId, row.productId);
    return pairs;
}

TEST(DeviceTable, TheUdevRuleAndTheMetainfoNameEveryPairOfTheTableInItsOrder) {
    const std::string rule = ReadData("70-brivon-update.rules");
    ASSERT_FALSE(rule.empty());
    EXPECT_EQ(
        PairsIn(rule,
                std::regex(R"re(ATTRS\{idVendor\}=="([0-9a-f]{4})", ATTRS\{idProduct\}=="([0-9a-f]{4})")re")),
        TablePairs());
    const std::string metainfo = ReadData("com.brivon.update.metainfo.xml.in");
    ASSERT_FALSE(metainfo.empty());
    EXPECT_EQ(
        PairsIn(metainfo, std::regex(R"re(<modalias>usb:v([0-9A-F]{4})p([0-9A-F]{4})d\*</modalias>)re")),
        TablePairs());
}

TEST(DeviceTable, EveryFamilyHasASimulatedPadAndAHelpLine) {
    const std::vector<const IDeviceFamily*> simulated = sim::SimulatedFamilies();
    const std::vector<const IDeviceFamily*> helped = cli::HelpedFamilies();
    const std::vector<const IDeviceFamily*> families = SupportedDevices().Families();
    for (const IDeviceFamily* family : families) {
        SCOPED_TRACE(family->Name());
        EXPECT_NE(std::find(simulated.begin(), simulated.end(), family), simulated.end())
            << "the DEVICE grammar has no such family";
        EXPECT_NE(std::find(helped.begin(), helped.end(), family), helped.end())
            << "the help has no DEVICE line";
        const auto [vendorId, productId] = sim::SimulatedIds(*family);
        EXPECT_NE(SupportedDevices().Find(vendorId, productId), nullptr)
            << "a simulated pad carries a row's ids";
        EXPECT_EQ(FindFamily(SupportedDevices(), family->Name()), family);
    }
    EXPECT_EQ(simulated.size(), families.size());
    EXPECT_EQ(helped.size(), families.size());
}

}  // namespace
}  // namespace brivon::test
