// What the update engine says it is doing, for a front end that tells the user what it waits
// for, and the choice of one pad among several by its path.
#include <gtest/gtest.h>

#include <mutex>

#include "sim/SimFlashDevice.h"
#include "sim/SimPacketDevice.h"
#include "sim/VirtualClock.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::test {
namespace {

using Phases = std::vector<UpdatePhase>;

// Chooses a given file, answers the confirmation as told, and records the phases.
class PhaseObserver final : public IUpdateObserver {
  public:
    PhaseObserver(std::string file, bool confirm) : m_file(std::move(file)), m_confirm(confirm) {}

    void OnVersionRead(uint32_t /*word*/) override {}
    std::optional<std::string> ChooseFirmwareFile() override { return m_file; }
    bool ConfirmUpdate(const UpdateConfirmation& /*confirmation*/) override { return m_confirm; }
    void OnProgress(uint32_t /*done*/, uint32_t /*total*/) override {}
    void OnMessage(TextOffset /*message*/) override {}
    void OnUpdateEnded(const UpdateOutcome& /*outcome*/, std::optional<bool> /*deviceFound*/) override {}
    void OnPhase(UpdatePhase phase) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        phases.push_back(phase);
    }

    Phases phases;

  private:
    std::mutex m_mutex;
    std::string m_file;
    bool m_confirm;
};

TEST(UpdateEnginePhases, EachUpdateReportsItsStepsOnceInOrder) {
    TempDir dir;
    const std::string file = dir.WriteFirmware(
        "fw.dat", {fwgen::MakeSection(137, 0, 0x08003400, 0x3009, fwgen::PatternImage(100))});
    using P = UpdatePhase;
    struct Case {
        const char* name;
        bool flash;
        uint8_t packetType;  // packet pads: 1 = boot mode
        bool confirm;
        Phases expected;
    } const cases[] = {
        {"flash upgraded",
         true,
         0,
         true,
         {P::ChoosingFile, P::Erasing, P::Writing, P::Finishing, P::Verifying}},
        {"flash declined", true, 0, false, {P::ChoosingFile}},
        {"packet upgraded",
         false,
         1,
         true,
         {P::Connecting, P::ChoosingFile, P::Erasing, P::Writing, P::Finishing}},
        {"packet declined", false, 1, false, {P::Connecting, P::ChoosingFile}},
        {"packet not in boot mode", false, 0, true, {P::Connecting}},
    };
    for (const Case& c : cases) {
        sim::VirtualClock clock;
        sim::SimHidSystem hid(clock);
        if (c.flash) {
            hid.AddDevice("pad", 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, 130));
        } else {
            hid.AddDevice("pad", 0x3A7E, 0x5750,
                          std::make_shared<sim::SimPacketDevice>(
                              sim::SimPacketDevice::TypeWord(1, 0, c.packetType), 130));
        }
        PhaseObserver observer(file, c.confirm);
        CUpdateEngine engine(hid, clock, observer);
        ASSERT_EQ(engine.DetectDevice(), 1) << c.name;
        engine.QueryDeviceVersion();
        engine.ResetUpdateState();
        ASSERT_TRUE(engine.OpenChannel()) << c.name;
        ASSERT_TRUE(engine.StartUpdate()) << c.name;
        engine.WaitForWorker();
        EXPECT_EQ(observer.phases, c.expected) << c.name;

        // A second update on the same engine reports its phases afresh.
        if (c.confirm && c.flash) {
            observer.phases.clear();
            ASSERT_TRUE(engine.OpenChannel());
            ASSERT_TRUE(engine.StartUpdate());
            engine.WaitForWorker();
            EXPECT_EQ(observer.phases, c.expected) << c.name << ", again";
        }
    }
}

TEST(UpdateEngineDevicePath, OnlyThePadAtTheChosenPathIsFound) {
    sim::VirtualClock clock;
    sim::SimHidSystem hid(clock);
    hid.AddDevice("mouse", 0x046D, 0xC077);
    hid.AddDevice("pad-a", 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, 130));
    hid.AddDevice(
        "pad-b", 0x3A7E, 0x5750,
        std::make_shared<sim::SimPacketDevice>(sim::SimPacketDevice::TypeWord(1, 0, 1), 0x0002013A));
    PhaseObserver observer("", true);
    struct Case {
        const char* path;
        int found;
        const char* expectedPath;
        uint32_t version;
    } const cases[] = {
        {"", 1, "pad-a", 130},              // no choice: the first supported pad, as the dialog does
        {"pad-b", 1, "pad-b", 0x0002013A},  // the second pad, with its own version
        {"mouse", 0, "", 0},                // present, but not a supported pad
        {"pad-c", 0, "", 0},                // not present
    };
    for (const Case& c : cases) {
        CUpdateEngine engine(hid, clock, observer);
        engine.SetDevicePath(c.path);
        EXPECT_EQ(engine.DetectDevice(), c.found) << c.path;
        if (c.found == 0) {
            continue;
        }
        EXPECT_EQ(engine.Device().path, c.expectedPath);
        engine.QueryDeviceVersion();
        EXPECT_EQ(engine.DeviceVersion(), c.version) << c.path;
    }
}

}  // namespace
}  // namespace brivon::test
