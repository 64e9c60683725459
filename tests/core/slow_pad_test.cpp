// A slow gamepad is updated at its own pace. A pad that answers each request 1 to 100 ms late (a
// full-speed HID pad polled every 10 ms, a bootloader that serves USB from a busy loop) gets its
// image written and read back and compared, whatever its latency; a pad whose memory differs, or
// that stops answering part way through the read-back, is told as such at every latency; only a
// pad that answers no read of its image at all is "not verified". On the virtual clock for the
// whole table, and on the real clock for a few rows, where a late answer races a re-sent request
// as it does on a real bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/Bytes.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "support/Harness.h"
#include "support/RecordingObserver.h"
#include "support/TempDir.h"
#include "tools/fwgen/FirmwareWriter.h"
#include "update/UpdateEngine.h"

namespace brivon::test {
namespace {

constexpr const char* kPath = "pad";
constexpr uint32_t kOldVersion = 130;
constexpr uint32_t kNewVersion = 137;

// What the pad does while its image is read back.
enum class ReadBack {
    Faithful,       // answers every read with what it holds
    OneByteOff,     // one byte of the image reads back changed (a worn cell)
    SilentPartWay,  // answers three reads, then nothing more
    LeavesPartWay,  // answers three reads, then leaves
    Protected,      // answers no read of its image area
};

constexpr uint32_t kOffByteOffset = 60;  // of the image: the byte that reads changed (not the stamp's)
constexpr uint32_t kReadsAnswered = 3;   // before the pad falls silent or leaves
constexpr uint32_t kSilentAt = kReadsAnswered * kFlashMaxData;  // image offset of the read unanswered

// One whole update of a pad of `chip` answering `latencyMs` late, on `clock`, through an engine that
// reports to a recording observer.
struct SlowUpdate {
    SlowUpdate(IClock& onClock, uint32_t chip, uint64_t latencyMs, ReadBack readBack, uint32_t imageSize)
        : clock(onClock), hid(onClock), image(fwgen::PatternImage(imageSize, 21)) {
        pad = std::make_shared<sim::SimFlashDevice>(chip, kOldVersion);
        const MemoryMap map = pad->Map();
        // Reads after the version stamp (command 2) are the read-back's.
        auto hook = [this, readBack, map](const sim::Report& r, std::vector<sim::Report>& answers, int) {
            const uint16_t command = sim::FlashRequestCommand(r);
            stamped = stamped || command == FLASH_CMD_WRITE;
            if (!stamped || command != FLASH_CMD_READ) {
                if (silent) answers.clear();
                return;
            }
            ++readBackReads;
            if (readBack == ReadBack::SilentPartWay && readBackReads > kReadsAnswered) silent = true;
            if (silent) {
                answers.clear();
                return;
            }
            const uint32_t address = GetLe32(r, 14);
            const uint32_t at = map.flashBase + kOffByteOffset;
            if (readBack == ReadBack::OneByteOff && !answers.empty() && at >= address &&
                at < address + kFlashMaxData) {
                answers.front()[1 + kFlashAnswerDataOffset + (at - address)] ^= 0x10;
            }
        };
        hid.AddDevice(kPath, 0x3A7E, 0x3208, std::make_shared<HookedModel>(pad, hook));
        sim::FlashFaults faults;
        faults.readProtected = readBack == ReadBack::Protected;
        pad->SetFaults(faults);
        sim::SimFaults transport;
        transport.latencyUs = latencyMs * 1000;
        if (readBack == ReadBack::LeavesPartWay) {
            // Reports before the read-back: chip id and version, the image erase (and a group chip's
            // version erase), the chunks and the stamp; the pad leaves as it takes the next read.
            const uint64_t chunks = (imageSize + kFlashMaxData - 1) / kFlashMaxData;
            transport.unplugAfter =
                static_cast<int64_t>(2 + 1 + (pad->IsGroup() ? 1 : 0) + chunks + 1 + kReadsAnswered + 1);
        }
        hid.SetFaults(kPath, transport);
        file = dir.WriteFirmware("fw.dat", {fwgen::MakeSection(kNewVersion, 0, map.flashBase, chip, image)});
    }

    // Runs the update to its end; the outcome.
    UpdateOutcome Run() {
        RecordingObserver observer(file);
        CUpdateEngine engine(hid, clock, observer);
        EXPECT_EQ(engine.DetectDevice(), 1);
        engine.QueryDeviceVersion();
        EXPECT_EQ(engine.DeviceVersion(), kOldVersion);
        EXPECT_TRUE(engine.OpenChannel());
        EXPECT_TRUE(engine.StartUpdate());
        engine.WaitForWorker();
        EXPECT_EQ(observer.ended.size(), 1u);
        return observer.ended.empty() ? UpdateOutcome{} : observer.ended.back();
    }

    // The pad holds the image, with the version stamp over it where they meet.
    bool HoldsImage() const {
        const MemoryMap map = pad->Map();
        Bytes expected = image;
        if (map.versionAddress >= map.flashBase && map.versionAddress + 4 <= map.flashBase + image.size()) {
            PutLe32(expected, map.versionAddress - map.flashBase, kNewVersion);
        }
        return pad->ReadMemory(map.flashBase, static_cast<uint32_t>(image.size())) == expected &&
               pad->ReadWord(map.versionAddress) == kNewVersion;
    }

    IClock& clock;
    sim::SimHidSystem hid;
    TempDir dir;
    Bytes image;
    std::shared_ptr<sim::SimFlashDevice> pad;
    std::string file;
    // The pad's hook runs on the update's worker, under the simulated system's lock.
    bool stamped = false;
    bool silent = false;
    uint32_t readBackReads = 0;
};

// Each kind of pad, and how its update ends at any latency: the outcome, where it failed and
// the address it names (from flashBase), whether the image was read back, the run commands taken.
struct PadKind {
    ReadBack readBack;
    const char* name;
    OutcomeKind kind;
    FailureStage stage;
    Verification verification;
    uint32_t addressFromBase;
    int runs;
};
constexpr PadKind kPads[] = {
    {ReadBack::Faithful, "faithful", OutcomeKind::Upgraded, FailureStage::None, Verification::Verified, 0, 1},
    {ReadBack::OneByteOff, "one byte off", OutcomeKind::Failed, FailureStage::Verify, Verification::NotDone,
     kOffByteOffset, 0},
    // The pad holds the firmware, but it was not all read back: not "not verified".
    {ReadBack::SilentPartWay, "silent part way", OutcomeKind::Failed, FailureStage::ReadBack,
     Verification::NotDone, kSilentAt, 0},
    {ReadBack::LeavesPartWay, "leaves part way", OutcomeKind::Failed, FailureStage::ReadBack,
     Verification::NotDone, kSilentAt, 0},
    {ReadBack::Protected, "read-protected", OutcomeKind::Upgraded, FailureStage::None,
     Verification::NotVerified, 0, 1},
};
const PadKind& kFaithful = kPads[0];
const PadKind& kOneByteOff = kPads[1];

void ExpectEnd(const SlowUpdate& u, const UpdateOutcome& outcome, const PadKind& pad) {
    EXPECT_EQ(outcome.kind, pad.kind);
    EXPECT_EQ(outcome.stage, pad.stage);
    EXPECT_EQ(outcome.verification, pad.verification);
    const uint32_t address =
        pad.kind == OutcomeKind::Failed ? u.pad->Map().flashBase + pad.addressFromBase : 0;
    EXPECT_EQ(outcome.address, address) << std::hex << outcome.address;
    EXPECT_EQ(outcome.versionOnDevice, pad.verification == Verification::Verified
                                           ? std::optional<uint32_t>(kNewVersion)
                                           : std::nullopt);
    EXPECT_EQ(u.pad->RunCount(), pad.runs);
    EXPECT_TRUE(u.HoldsImage()) << "every write was answered: the image is on the pad";
}

constexpr uint32_t kChips[] = {0x3009, 0x5111};

TEST(SlowPad, EveryLatencyUpTo100MsOnTheVirtualClock) {
    for (const uint32_t chip : kChips) {
        for (const uint64_t latencyMs : {1, 10, 15, 25, 50, 100}) {
            for (const PadKind& pad : kPads) {
                SCOPED_TRACE(testing::Message() << "chip 0x" << std::hex << chip << std::dec << ", "
                                                << latencyMs << " ms, " << pad.name);
                sim::VirtualClock clock;
                SlowUpdate u(clock, chip, latencyMs, pad.readBack, 600);
                ExpectEnd(u, u.Run(), pad);
                // The pad's pace costs nothing more: a request per exchange, none sent twice.
                if (pad.readBack == ReadBack::Faithful) {
                    size_t reads = 0;
                    for (const sim::Report& r : u.hid.Written(kPath))
                        reads += sim::FlashRequestCommand(r) == FLASH_CMD_READ;
                    // The version word at the start, the image 46 bytes a read, a group chip's
                    // version word beside it.
                    EXPECT_EQ(reads, 1u + (600 + 45) / 46 + (u.pad->IsGroup() ? 1 : 0));
                }
            }
        }
    }
}

// The rows the virtual clock cannot show: a late answer against the re-sent request as the
// machine's scheduling has them. Outcomes only, never durations.
TEST(SlowPad, AFewLatenciesOnTheRealClock) {
    struct Row {
        uint64_t latencyMs;
        const PadKind& pad;
    } const rows[] = {
        {25, kFaithful},
        {50, kFaithful},
        {100, kFaithful},
        {50, kOneByteOff},
    };
    for (const uint32_t chip : kChips) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "chip 0x" << std::hex << chip << std::dec << ", "
                                            << row.latencyMs << " ms, " << row.pad.name);
            SlowUpdate u(SystemClock(), chip, row.latencyMs, row.pad.readBack, 92);
            ExpectEnd(u, u.Run(), row.pad);
        }
    }
}

// The write exchange never sends a chunk again within its window (200 ms of reads at the 10 ms
// time-out): up to 100 ms it has nothing to mistake. Beyond its window it shares the read's
// weakness: a chunk sent again leaves an answer on its way that the next chunk's exchange would
// take for its own, so a chunk the pad then loses passes for written. Its window follows the
// pad's pace, and each write waits first for the answers owed to the ones before: the lost chunk
// is sent again, and the image is whole even without a read-back.
TEST(SlowPad, AWriteLostByAPadSlowerThanTheWriteWindowIsSentAgain) {
    for (const uint32_t chip : kChips) {
        SCOPED_TRACE(testing::Message() << "chip 0x" << std::hex << chip);
        sim::VirtualClock clock;
        SlowUpdate u(clock, chip, 250, ReadBack::Faithful, 600);
        sim::FlashFaults faults;
        faults.dropWrite = 5;  // the fifth write request is lost
        u.pad->SetFaults(faults);
        RecordingObserver observer(u.file);
        CUpdateEngine engine(u.hid, clock, observer);
        engine.SetVerify(false);
        ASSERT_EQ(engine.DetectDevice(), 1);
        engine.QueryDeviceVersion();
        ASSERT_TRUE(engine.OpenChannel());
        ASSERT_TRUE(engine.StartUpdate());
        engine.WaitForWorker();
        ASSERT_EQ(observer.ended.size(), 1u);
        EXPECT_EQ(observer.ended[0].kind, OutcomeKind::Upgraded);
        EXPECT_TRUE(u.HoldsImage()) << "no chunk missing";
    }
}

}  // namespace
}  // namespace brivon::test
