// A third device family, made only for this test (tests/core/tiny): a row in a device table of
// the test's own and a simulated pad are all it takes for the engine to find it, read its version,
// choose the section it takes and update it end to end, refusals and failures included, beside
// the product's families on the same HID system.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/tiny/SimTinyDevice.h"
#include "core/tiny/TinyFamily.h"
#include "devices/SupportedDevices.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::test {
namespace {

using tiny::kTinyImageStart;
using tiny::TinyFamily;

constexpr uint16_t kTinyVendor = 0x3A7E;
constexpr uint16_t kTinyProduct = 0x71A0;

// The product's rows, then the tiny family's.
const CDeviceTable& TableWithTiny() {
    static const CDeviceTable table = [] {
        std::vector<SupportedDevice> rows = SupportedDevices().Rows();
        rows.push_back({kTinyVendor, kTinyProduct, &TinyFamily()});
        return CDeviceTable(rows);
    }();
    return table;
}

struct TinyBench {
    explicit TinyBench(uint32_t version = 120) : pad(std::make_shared<tiny::SimTinyDevice>(version)) {
        hid.AddDevice("tiny", kTinyVendor, kTinyProduct, pad);
    }
    // The engine finds the pad and reads its version, then updates it with `file`.
    std::optional<UpdateOutcome> Update(const std::optional<std::string>& file) {
        EXPECT_TRUE(engine.DetectDevice());
        EXPECT_TRUE(engine.QueryDeviceVersion());
        observer.ChooseFile(file);
        EXPECT_TRUE(engine.OpenChannel());
        EXPECT_TRUE(engine.StartUpdate());
        engine.WaitForWorker();
        return engine.LastOutcome();
    }
    std::string File(uint16_t version, uint32_t start, const std::vector<uint8_t>& image) {
        return dir.WriteFirmware("tiny.dat", {fwgen::MakeSection(version, 0, start, 0, image)});
    }

    sim::VirtualClock clock;
    sim::SimHidSystem hid{clock};
    std::shared_ptr<tiny::SimTinyDevice> pad;
    RecordingObserver observer;
    CUpdateEngine engine{hid, clock, observer, TableWithTiny()};
    TempDir dir;
};

TEST(TinyFamily, IsFoundListedAndUpdatedEndToEnd) {
    TinyBench b;
    b.hid.AddDevice("keyboard", 0x046D, 0xC31C);
    const std::vector<uint8_t> image = fwgen::PatternImage(100, 7);
    const std::optional<UpdateOutcome> outcome = b.Update(b.File(137, kTinyImageStart, image));

    EXPECT_EQ(b.engine.Device().family, &TinyFamily());
    EXPECT_EQ(b.engine.Device().path, "tiny");
    ASSERT_EQ(b.observer.versions, std::vector<uint32_t>{120});
    ASSERT_EQ(b.observer.confirmations.size(), 1u);
    EXPECT_EQ(b.observer.confirmations[0].deviceVersion, 120u);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, OutcomeKind::Upgraded);
    EXPECT_TRUE(outcome->headerRead);
    EXPECT_EQ(b.observer.messages, std::vector<TextOffset>{TXT_UPGRADED});
    EXPECT_EQ(b.pad->Memory(kTinyImageStart, 100), image);
    EXPECT_EQ(b.pad->BytesWritten(), 100u);
    EXPECT_EQ(b.pad->Version(), 137u);
    // Its pieces of 32 bytes, as its own protocol has them: no other family's frame was sent.
    const std::vector<std::pair<uint32_t, uint32_t>> progress{
        {0, 100}, {32, 100}, {64, 100}, {96, 100}, {100, 100}};
    EXPECT_EQ(b.observer.progress, progress);
    for (const sim::Report& r : b.hid.Written("tiny")) {
        EXPECT_TRUE(r[1] >= tiny::TINY_VERSION && r[1] <= tiny::TINY_FINISH) << int(r[1]);
    }
    EXPECT_EQ(b.hid.ReportsWritten("keyboard"), 0u);

    // Listed with its name, beside nothing else: the keyboard is no supported device.
    const std::vector<FoundDevice> listed = b.engine.ListDevices();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_STREQ(listed[0].family->Name(), "tiny");
    EXPECT_EQ(FindFamily(TableWithTiny(), "tiny"), &TinyFamily());
}

TEST(TinyFamily, TheSectionItTakesAndItsFailuresAreItsOwn) {
    const std::vector<uint8_t> image = fwgen::PatternImage(80, 3);
    {
        SCOPED_TRACE("a file made to start elsewhere is refused before anything is written");
        TinyBench b;
        const std::optional<UpdateOutcome> outcome = b.Update(b.File(137, 0x08003400, image));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, OutcomeKind::Refused);
        EXPECT_EQ(outcome->refusal, RefusalReason::WrongStartAddress);
        EXPECT_EQ(outcome->address, kTinyImageStart);
        EXPECT_EQ(b.pad->BytesWritten(), 0u);
        EXPECT_EQ(b.pad->Version(), 120u);
    }
    {
        SCOPED_TRACE("a piece the pad refuses ends the update failed at its address");
        TinyBench b;
        b.pad->RefuseWrite(2);
        const std::optional<UpdateOutcome> outcome = b.Update(b.File(137, kTinyImageStart, image));
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, OutcomeKind::Failed);
        EXPECT_EQ(outcome->stage, FailureStage::Write);
        EXPECT_EQ(outcome->address, kTinyImageStart + 32);
        EXPECT_EQ(b.observer.messages, std::vector<TextOffset>{TXT_UPDATE_FAILED});
        EXPECT_EQ(b.pad->Version(), 120u);
    }
    {
        SCOPED_TRACE("no file chosen: declined, nothing written");
        TinyBench b;
        const std::optional<UpdateOutcome> outcome = b.Update(std::nullopt);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, OutcomeKind::Declined);
        EXPECT_EQ(b.hid.Written("tiny").size(), 1u) << "the version query only";
    }
}

// A tiny pad and a flash pad on one system: each engine runs the family of the pad it found.
TEST(TinyFamily, RunsBesideTheProductsFamilies) {
    TinyBench b;
    b.hid.AddDevice("flash", 0x3A7E, 0x3208);
    RecordingObserver flashObserver;
    CUpdateEngine flashEngine(b.hid, b.clock, flashObserver, TableWithTiny());
    flashEngine.SetDevicePath("flash");
    ASSERT_TRUE(flashEngine.DetectDevice());
    EXPECT_STREQ(flashEngine.Device().family->Name(), "flash");
    b.engine.SetDevicePath("tiny");
    const std::optional<UpdateOutcome> outcome =
        b.Update(b.File(150, kTinyImageStart, fwgen::PatternImage(40, 1)));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, OutcomeKind::Upgraded);
    EXPECT_EQ(b.pad->Version(), 150u);
    EXPECT_EQ(b.hid.ReportsWritten("flash"), 0u);
}

}  // namespace
}  // namespace brivon::test
