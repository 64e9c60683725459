// The update engine on its own, as a front end other than the dialog drives it: what it reports
// to its observer, and two engines updating two gamepads at once in one process.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "common/Bytes.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimPacketDevice.h"
#include "sim/VirtualClock.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::test {
namespace {

using Bytes = std::vector<uint8_t>;

// An observer that chooses a given file, confirms, and records what it was told.
class RecordingObserver final : public IUpdateObserver {
  public:
    explicit RecordingObserver(std::string file) : m_file(std::move(file)) {}

    void OnVersionRead(uint32_t word) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        versions.push_back(word);
    }
    std::optional<std::string> ChooseFirmwareFile() override { return m_file; }
    bool ConfirmUpdate(const UpdateConfirmation& c) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        confirmations.push_back(c);
        return true;
    }
    void OnProgress(uint32_t done, uint32_t total) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        progress.emplace_back(done, total);
    }
    void OnMessage(TextOffset message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        messages.push_back(message);
    }
    void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        ended.push_back(outcome);
        foundAtEnd = deviceFound;
    }

    std::vector<uint32_t> versions;
    std::vector<UpdateConfirmation> confirmations;
    std::vector<std::pair<uint32_t, uint32_t>> progress;
    std::vector<TextOffset> messages;
    std::vector<UpdateOutcome> ended;
    std::optional<bool> foundAtEnd;

  private:
    std::mutex m_mutex;
    std::string m_file;
};

// One gamepad with its own HID system, and an engine for it.
struct Pad {
    Pad(sim::VirtualClock& clock, const std::string& file)
        : hid(clock), observer(file), engine(hid, clock, observer) {}
    sim::SimHidSystem hid;
    RecordingObserver observer;
    CUpdateEngine engine;
};

TEST(UpdateEngine, ReportsVersionConfirmationProgressAndOutcome) {
    TempDir dir;
    const Bytes image = fwgen::PatternImage(100, 3);
    const std::string file =
        dir.WriteFirmware("fw.dat", {fwgen::MakeSection(137, 2, 0x08003400, 0x3009, image)});
    sim::VirtualClock clock;
    Pad pad(clock, file);
    auto flash = std::make_shared<sim::SimFlashDevice>(0x3009, 130);
    pad.hid.AddDevice("pad", 0x3A7E, 0x3208, flash);

    ASSERT_EQ(pad.engine.DetectDevice(), 1);
    EXPECT_EQ(pad.engine.Device().family, DeviceFamily::Flash);
    pad.engine.QueryDeviceVersion();
    EXPECT_EQ(pad.observer.versions, std::vector<uint32_t>{130});
    ASSERT_TRUE(pad.engine.OpenChannel());
    ASSERT_TRUE(pad.engine.StartUpdate());
    pad.engine.WaitForWorker();

    ASSERT_EQ(pad.observer.confirmations.size(), 1u);
    EXPECT_EQ(pad.observer.confirmations[0].header.VersionWord(), 0x00020089u);
    EXPECT_EQ(pad.observer.confirmations[0].deviceVersion, 130u);
    ASSERT_FALSE(pad.observer.progress.empty());
    EXPECT_EQ(pad.observer.progress.front(), (std::pair<uint32_t, uint32_t>{0, 100}));
    EXPECT_EQ(pad.observer.progress.back(), (std::pair<uint32_t, uint32_t>{100, 100}));
    EXPECT_EQ(pad.observer.messages, std::vector<TextOffset>{TXT_UPGRADED});
    ASSERT_EQ(pad.observer.ended.size(), 1u);
    EXPECT_EQ(pad.observer.ended[0].kind, OutcomeKind::Upgraded);
    EXPECT_EQ(pad.observer.foundAtEnd, std::optional<bool>(true));
    // Chip 0x3009 keeps its version word inside the image area: the stamp is there.
    Bytes expected = image;
    PutLe32(expected, 0x34, 0x00020089);
    EXPECT_EQ(flash->ReadMemory(0x08003400, 100), expected);
}

// Two gamepads, one of each family, each with its own engine, updated at the same time: neither
// update sees the other's state, and each pad ends with its complete image.
TEST(UpdateEngine, TwoEnginesUpdateTwoPadsAtOnce) {
    TempDir dir;
    const Bytes flashImage = fwgen::PatternImage(2000, 1);
    const Bytes packetImage = fwgen::PatternImage(1500, 2);
    const std::string flashFile =
        dir.WriteFirmware("flash.dat", {fwgen::MakeSection(401, 0, 0x01018000, 0x5111, flashImage)});
    const std::string packetFile =
        dir.WriteFirmware("packet.dat", {fwgen::MakeSection(402, 1, 0x08004000, 0, packetImage)});

    sim::VirtualClock clock;
    Pad first(clock, flashFile);
    Pad second(clock, packetFile);
    auto flash = std::make_shared<sim::SimFlashDevice>(0x5111, 300);
    auto packet = std::make_shared<sim::SimPacketDevice>(sim::SimPacketDevice::TypeWord(1, 0, 1), 300);
    first.hid.AddDevice("flash", 0x3A7E, 0x3208, flash);
    second.hid.AddDevice("packet", 0x3A7E, 0x5750, packet);

    for (Pad* pad : {&first, &second}) {
        ASSERT_EQ(pad->engine.DetectDevice(), 1);
        pad->engine.QueryDeviceVersion();
        ASSERT_TRUE(pad->engine.OpenChannel());
    }
    ASSERT_TRUE(first.engine.StartUpdate());
    ASSERT_TRUE(second.engine.StartUpdate());
    EXPECT_TRUE(first.engine.IsUpdateRunning() || second.engine.IsUpdateRunning() ||
                (first.engine.LastOutcome() && second.engine.LastOutcome()));
    first.engine.WaitForWorker();
    second.engine.WaitForWorker();

    ASSERT_TRUE(first.engine.LastOutcome());
    ASSERT_TRUE(second.engine.LastOutcome());
    EXPECT_EQ(first.engine.LastOutcome()->kind, OutcomeKind::Upgraded);
    EXPECT_EQ(second.engine.LastOutcome()->kind, OutcomeKind::Upgraded);
    EXPECT_EQ(flash->ReadMemory(0x01018000, static_cast<uint32_t>(flashImage.size())), flashImage);
    EXPECT_EQ(flash->ReadWord(0x01017040), 401u);
    EXPECT_EQ(packet->GetStatus().image, packetImage);
    EXPECT_EQ(packet->GetStatus().version, 0x00010192u);
    // Each engine's record holds its own section.
    EXPECT_EQ(first.engine.Transfer().m_updateInfo.m_nImageSize, 2000u);
    EXPECT_EQ(second.engine.Transfer().m_updateInfo.m_nImageSize, 1500u);
}

}  // namespace
}  // namespace brivon::test
