// The update engine on its own, as a front end other than the dialog drives it: what it reports
// to its observer, and two engines updating two gamepads at once in one process.
#include <gtest/gtest.h>

#include "common/Bytes.h"
#include "support/Harness.h"

namespace brivon::test {
namespace {

TEST(UpdateEngine, ReportsVersionConfirmationProgressAndOutcome) {
    Harness h;
    const Bytes image = fwgen::PatternImage(100, 3);
    h.observer.ChooseFile(h.WriteFirmware({fwgen::MakeSection(137, 2, 0x08003400, 0x3009, image)}));
    auto flash = h.AddFlashPad(0x3009, 130);
    CUpdateEngine& engine = h.StartEngine();

    ASSERT_EQ(engine.DetectDevice(), 1);
    EXPECT_EQ(engine.Device().family, &FlashFamily());
    engine.QueryDeviceVersion();
    EXPECT_EQ(h.observer.versions, std::vector<uint32_t>{130});
    ASSERT_TRUE(engine.OpenChannel());
    ASSERT_TRUE(engine.StartUpdate());
    engine.WaitForWorker();

    ASSERT_EQ(h.observer.confirmations.size(), 1u);
    EXPECT_EQ(h.observer.confirmations[0].header.VersionWord(), 0x00020089u);
    EXPECT_EQ(h.observer.confirmations[0].deviceVersion, 130u);
    ASSERT_FALSE(h.observer.progress.empty());
    EXPECT_EQ(h.observer.progress.front(), (std::pair<uint32_t, uint32_t>{0, 100}));
    EXPECT_EQ(h.observer.progress.back(), (std::pair<uint32_t, uint32_t>{100, 100}));
    EXPECT_EQ(h.observer.messages, std::vector<TextOffset>{TXT_UPGRADED});
    ASSERT_EQ(h.observer.ended.size(), 1u);
    EXPECT_EQ(h.observer.ended[0].kind, OutcomeKind::Upgraded);
    EXPECT_EQ(h.observer.foundAtEnd, std::optional<bool>(true));
    // Chip 0x3009 keeps its version word inside the image area: the stamp is there.
    Bytes expected = image;
    PutLe32(expected, 0x34, 0x00020089);
    EXPECT_EQ(flash->ReadMemory(0x08003400, 100), expected);
}

// Two gamepads, one of each family, each with its own engine, updated at the same time: neither
// update sees the other's state, and each pad ends with its complete image.
TEST(UpdateEngine, TwoEnginesUpdateTwoPadsAtOnce) {
    const Bytes flashImage = fwgen::PatternImage(2000, 1);
    const Bytes packetImage = fwgen::PatternImage(1500, 2);
    Harness first;
    Harness second;
    first.observer.ChooseFile(
        first.WriteFirmware({fwgen::MakeSection(401, 0, 0x01018000, 0x5111, flashImage)}));
    second.observer.ChooseFile(
        second.WriteFirmware({fwgen::MakeSection(402, 1, 0x08004000, 0, packetImage)}));
    auto flash = first.AddFlashPad(0x5111, 300, PadPlug().At("flash"));
    auto packet = second.AddPacketPad(sim::SimPacketDevice::TypeWord(1, 0, 1), 300,
                                      PadPlug().At("packet").Ids(0x3A7E, 0x5750));

    for (Harness* pad : {&first, &second}) {
        CUpdateEngine& engine = pad->StartEngine();
        ASSERT_EQ(engine.DetectDevice(), 1);
        engine.QueryDeviceVersion();
        ASSERT_TRUE(engine.OpenChannel());
    }
    ASSERT_TRUE(first.engine->StartUpdate());
    ASSERT_TRUE(second.engine->StartUpdate());
    EXPECT_TRUE(first.engine->IsUpdateRunning() || second.engine->IsUpdateRunning() ||
                (first.engine->LastOutcome() && second.engine->LastOutcome()));
    first.engine->WaitForWorker();
    second.engine->WaitForWorker();

    ASSERT_TRUE(first.engine->LastOutcome());
    ASSERT_TRUE(second.engine->LastOutcome());
    EXPECT_EQ(first.engine->LastOutcome()->kind, OutcomeKind::Upgraded);
    EXPECT_EQ(second.engine->LastOutcome()->kind, OutcomeKind::Upgraded);
    EXPECT_EQ(flash->ReadMemory(0x01018000, static_cast<uint32_t>(flashImage.size())), flashImage);
    EXPECT_EQ(flash->ReadWord(0x01017040), 401u);
    EXPECT_EQ(packet->GetStatus().image, packetImage);
    EXPECT_EQ(packet->GetStatus().version, 0x00010192u);
    // Each engine's record holds its own section.
    EXPECT_EQ(first.Transfer().m_updateInfo.m_nImageSize, 2000u);
    EXPECT_EQ(second.Transfer().m_updateInfo.m_nImageSize, 1500u);
}

}  // namespace
}  // namespace brivon::test
