// The HID channel on the simulated HID system: discovery in table and system order,
// the shared output report, reads and their results on the virtual clock.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "support/Harness.h"

namespace brivon::test {
namespace {

// A device model that echoes every report it receives, so reads have something to return.
class EchoModel final : public sim::ISimDeviceModel {
  public:
    // The answer is a copy of the whole report, so a byte written at index k comes back at index
    // k, and one request yields one answer.
    void OnOutputReport(const sim::Report& report, std::vector<sim::Report>& answers) override {
        answers.push_back(report);
    }
};

TEST(HidDiscovery, FindsSupportedPairsInTableAndSystemOrder) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, uint16_t, uint16_t>> devices;  // in the system's order
        int found;
        const char* path;
        const IDeviceFamily* family;
    } cases[] = {
        {"nothing present", {}, 0, "", nullptr},
        {"unsupported pair 0483:3208", {{"a", 0x0483, 0x3208}}, 0, "", nullptr},
        {"keyboard then packet 0483:5750",
         {{"kbd", 0x046D, 0xC31C}, {"pad", 0x0483, 0x5750}},
         1,
         "pad",
         &PacketFamily()},
        {"packet 3A7E:5750", {{"pad", 0x3A7E, 0x5750}}, 1, "pad", &PacketFamily()},
        {"flash 3A7E:3208", {{"pad", 0x3A7E, 0x3208}}, 1, "pad", &FlashFamily()},
        {"first listed of two supported wins",
         {{"flash", 0x3A7E, 0x3208}, {"packet", 0x0483, 0x5750}},
         1,
         "flash",
         &FlashFamily()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        for (const auto& [path, vid, pid] : c.devices) h.hid.AddDevice(path, vid, pid);
        CHid hid(h.hid, SupportedDevices());
        EXPECT_EQ(hid.DetectDevice(), c.found);
        EXPECT_EQ(hid.DeviceFound(), c.found);
        EXPECT_EQ(hid.DevicePath(), c.path);
        EXPECT_EQ(hid.Device().path, c.path);
        EXPECT_EQ(hid.Device().family, c.family);
        EXPECT_EQ(h.hid.OpenHandles(), 0) << "detection leaves the device closed";
        if (c.found) {
            EXPECT_TRUE(h.trace.Contains(std::string("m_DevicePath:") + c.path + "\n"));
        }
    }
}

TEST(HidDiscovery, FamilyFollowsTheLastDeviceFoundAndSurvivesAnEmptySearch) {
    Harness h;
    h.hid.AddDevice("flash", 0x3A7E, 0x3208);
    h.hid.AddDevice("packet", 0x3A7E, 0x5750, nullptr, /*present=*/false);
    CHid hid(h.hid, SupportedDevices());
    ASSERT_EQ(hid.DetectDevice(), 1);
    EXPECT_EQ(hid.Device().family, &FlashFamily());
    h.hid.Unplug("flash");
    h.hid.Plug("packet");
    ASSERT_EQ(hid.DetectDevice(), 1);
    EXPECT_EQ(hid.Device().family, &PacketFamily());
    h.hid.Unplug("packet");
    EXPECT_EQ(hid.DetectDevice(), 0);
    EXPECT_EQ(hid.Device().family, &PacketFamily());
    EXPECT_EQ(hid.DevicePath(), "packet") << "the last path found is kept";
}

// Two channels on one HID system share nothing: each finds, opens and stages its own reports.
TEST(HidChannel, TwoChannelsShareNoState) {
    Harness h;
    h.hid.AddDevice("flash", 0x3A7E, 0x3208);
    CHid first(h.hid, SupportedDevices());
    CHid second(h.hid, SupportedDevices());
    ASSERT_EQ(first.DetectDevice(), 1);
    EXPECT_EQ(second.Device().path, "") << "the other channel found nothing yet";
    ASSERT_EQ(first.Open(), 1);
    const uint8_t bytes[2] = {0xAB, 0xCD};
    first.WriteHid(bytes, 2);
    EXPECT_EQ(first.OutReport()[1], 0xAB);
    EXPECT_EQ(second.OutReport()[1], 0) << "the other channel's output report is its own";
}

TEST(HidDiscovery, SkipsInterfacesThatCannotBeOpened) {
    Harness h;
    h.hid.AddDevice("locked", 0x3A7E, 0x3208);
    h.hid.AddDevice("open", 0x0483, 0x5750);
    h.hid.SetOpenable("locked", false);
    CHid hid(h.hid, SupportedDevices());
    EXPECT_EQ(hid.DetectDevice(), 1);
    EXPECT_EQ(hid.DevicePath(), "open");
}

TEST(HidDiscovery, RegistersForNoticesOnceEvenWhenRefused) {
    Harness h;
    CHid hid(h.hid, SupportedDevices());  // no window: the system refuses the registration
    for (int i = 0; i < 5; ++i) hid.DetectDevice();
    EXPECT_EQ(h.hid.RegistrationCount(), 1);
    EXPECT_EQ(hid.NoticesAsked(), true);
    EXPECT_EQ(hid.NoticesRegistered(), false);
}

TEST(HidChannel, OpenHoldsOneHandleAndSetsTheReadTimeout) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x3208);
    CHid hid(h.hid, SupportedDevices());
    EXPECT_EQ(hid.ReadTimeout(), 10u);
    EXPECT_EQ(hid.Open(), 0) << "no device found yet: empty path";
    ASSERT_EQ(hid.DetectDevice(), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(hid.Open(), 1);
        EXPECT_EQ(h.hid.OpenHandles(), 1) << "one handle for both ways";
    }
    EXPECT_EQ(hid.ReadTimeout(), 200u);
    h.hid.Unplug("pad");
    EXPECT_EQ(hid.Open(), 0) << "the kept path of a device that left";
}

TEST(HidChannel, WriteKeepsStaleBytesOfEarlierWrites) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x3208);
    CHid hid(h.hid, SupportedDevices());
    ASSERT_EQ(hid.DetectDevice(), 1);
    ASSERT_EQ(hid.Open(), 1);
    uint8_t forty[40];
    for (int i = 0; i < 40; ++i) forty[i] = static_cast<uint8_t>(0xA0 + i);
    const uint8_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_NE(hid.WriteHid(forty, 40), 0);
    EXPECT_NE(hid.WriteHid(six, 6), 0);
    EXPECT_NE(hid.WriteHid(nullptr, 0), 0);
    const std::vector<sim::Report> written = h.hid.Written("pad");
    ASSERT_EQ(written.size(), 3u);
    sim::Report expected{};
    std::memcpy(expected.data() + 1, six, 6);
    std::memcpy(expected.data() + 7, forty + 6, 34);
    EXPECT_EQ(written[1], expected) << Hex(written[1].data(), 65) << "\n" << Hex(expected.data(), 65);
    EXPECT_EQ(written[2], expected) << "n = 0 sends whatever the buffer held";
}

TEST(HidChannel, WriteWithoutHandleChangesTheBufferButSendsNothing) {
    Harness h;
    CHid hid(h.hid, SupportedDevices());
    const uint8_t bytes[3] = {7, 8, 9};
    EXPECT_EQ(hid.WriteHid(bytes, 3), 0);
    EXPECT_EQ(hid.OutReport()[0], 0);
    EXPECT_EQ(hid.OutReport()[1], 7);
    EXPECT_EQ(hid.OutReport()[3], 9);
}

TEST(HidChannel, ReadResultsAndTimeoutsOnTheVirtualClock) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x3208, std::make_shared<EchoModel>());
    CHid hid(h.hid, SupportedDevices());
    uint8_t dest[64];
    std::memset(dest, 0xEE, sizeof dest);

    EXPECT_EQ(hid.ReadHid(dest, 64), ReadResult::NoHandle) << "no read handle before Open";
    EXPECT_EQ(h.clock.NowMs(), 0u) << "returns at once";

    ASSERT_EQ(hid.DetectDevice(), 1);
    ASSERT_EQ(hid.Open(), 1);
    EXPECT_EQ(hid.ReadHid(dest, 64), ReadResult::Timeout);
    EXPECT_EQ(h.clock.NowMs(), 200u) << "200 ms after Open";
    hid.SetReadTimeout(10);
    EXPECT_EQ(hid.ReadHid(dest, 64), ReadResult::Timeout);
    EXPECT_EQ(h.clock.NowMs(), 210u);
    EXPECT_EQ(dest[0], 0xEE) << "a time-out leaves dest untouched";

    const uint8_t request[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_NE(hid.WriteHid(request, 4), 0);
    EXPECT_EQ(hid.ReadHid(dest, 3), ReadResult::Ok);
    EXPECT_EQ(dest[0], 0x11);
    EXPECT_EQ(dest[2], 0x33);
    EXPECT_EQ(dest[3], 0xEE) << "only n payload bytes are copied";

    ASSERT_NE(hid.WriteHid(request, 4), 0);
    std::memset(dest, 0xEE, sizeof dest);
    EXPECT_EQ(hid.ReadHid(dest, 0), ReadResult::Ok) << "n = 0 still takes the report";
    EXPECT_EQ(dest[0], 0xEE);

    h.hid.Unplug("pad");
    const ReadResult gone = hid.ReadHid(dest, 64);
    EXPECT_NE(gone, ReadResult::Ok);
    EXPECT_NE(gone, ReadResult::Timeout) << "a device that left fails at once, it does not time out";
    EXPECT_EQ(dest[0], 0xEE);
}

// The drain reads off what is queued now and nothing that is still on its way: it never waits
// (no virtual time passes), stops at its bound, and leaves a report due later for the next read.
TEST(HidChannel, DrainDropsWhatIsQueuedWithoutWaiting) {
    Harness h;
    h.hid.AddDevice("pad", 0x3A7E, 0x3208);
    CHid hid(h.hid, SupportedDevices());
    EXPECT_EQ(hid.DrainInput(), 0) << "no read handle";
    ASSERT_EQ(hid.DetectDevice(), 1);
    ASSERT_EQ(hid.Open(), 1);
    sim::Report report{};
    for (int i = 0; i < 3; ++i) {
        report[1] = static_cast<uint8_t>(i);
        h.hid.Inject("pad", report);
    }
    report[1] = 0x77;
    h.hid.Inject("pad", report, 5000);  // arrives 5 ms from now
    const uint64_t before = h.clock.NowUs();
    EXPECT_EQ(hid.DrainInput(), 3);
    EXPECT_EQ(h.clock.NowUs(), before);
    uint8_t dest[64] = {};
    hid.SetReadTimeout(10);
    EXPECT_EQ(hid.ReadHid(dest, 64), ReadResult::Ok);
    EXPECT_EQ(dest[0], 0x77) << "the report due later is the next one read";

    for (int i = 0; i < CHid::kDrainLimit + 5; ++i) h.hid.Inject("pad", report);
    EXPECT_EQ(hid.DrainInput(), CHid::kDrainLimit);
    EXPECT_EQ(hid.DrainInput(), 5);
    EXPECT_EQ(h.clock.NowUs(), before + 5000);
}

// An answer becomes readable exactly its latency after the request: a read that ends before
// times out, the next one returns it at that moment. With recording off the reports still flow,
// but the transcript keeps none of them.
TEST(SimHidSystem, AnswerDueAfterItsLatencyAndTranscriptCanBeOff) {
    sim::VirtualClock clock;
    sim::SimHidSystem system(clock);
    system.AddDevice("pad", 0x3A7E, 0x3208, std::make_shared<EchoModel>());
    sim::SimFaults faults;
    // Latency is in microseconds while read time-outs are in milliseconds: a 1 ms read gives up at
    // 1000, before the answer is due at 1500.
    faults.latencyUs = 1500;
    system.SetFaults("pad", faults);
    const HidHandle out = system.Open("pad", HidAccess::Write, nullptr);
    const HidHandle in = system.Open("pad", HidAccess::Read, nullptr);
    sim::Report request{};
    request[1] = 0x42;
    uint8_t answer[kHidReportSize] = {};

    ASSERT_NE(system.WriteReport(out, request.data()), 0);
    EXPECT_EQ(system.ReadReport(in, answer, 1), kReadTimeout);
    EXPECT_EQ(clock.NowUs(), 1000u);
    // The timed-out read did not lose the answer. This one returns when it falls due, 500
    // microseconds later, not after its full 10 ms.
    EXPECT_EQ(system.ReadReport(in, answer, 10), kReadOk);
    EXPECT_EQ(clock.NowUs(), 1500u);
    EXPECT_EQ(answer[1], 0x42);
    // One entry is the request and one its answer, which is stamped with the time it became
    // readable.
    ASSERT_EQ(system.Transcript("pad").size(), 2u);
    EXPECT_EQ(system.Transcript("pad")[1].timeUs, 1500u);

    system.RecordTranscript(false);
    ASSERT_NE(system.WriteReport(out, request.data()), 0);
    EXPECT_EQ(system.ReadReport(in, answer, 10), kReadOk);
    // The second request was written at 1500, so its answer is due at 1500 + 1500. Switching the
    // recording off keeps the two earlier entries and adds none.
    EXPECT_EQ(clock.NowUs(), 3000u);
    EXPECT_EQ(system.Transcript("pad").size(), 2u);
}

}  // namespace
}  // namespace brivon::test
