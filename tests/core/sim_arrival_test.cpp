// The simulated HID system on the real clock: an answer becomes readable its latency after the
// request, never earlier, whether the reader sleeps all the way or watches the clock at the end.
#include <gtest/gtest.h>

#include <memory>

#include "ports/Clock.h"
#include "sim/SimHidSystem.h"

namespace brivon::sim {
namespace {

// Answers every report with the same report.
class EchoModel final : public ISimDeviceModel {
  public:
    void OnOutputReport(const Report& report, std::vector<Report>& answers) override {
        answers.push_back(report);
    }
};

struct ArrivalCase {
    const char* name;
    uint64_t spinUs;
};

class SimArrival : public ::testing::TestWithParam<ArrivalCase> {};

TEST_P(SimArrival, AnswerIsReadNoEarlierThanItsLatency) {
    IClock& clock = SystemClock();
    SimHidSystem system(clock);
    system.AddDevice("/dev/echo", 0x3A7E, 0x3208, std::make_shared<EchoModel>());
    constexpr uint64_t kLatencyUs = 3000;
    SimFaults faults;
    faults.latencyUs = kLatencyUs;
    system.SetFaults("/dev/echo", faults);
    system.SetArrivalSpinUs(GetParam().spinUs);

    const HidHandle out = system.Open("/dev/echo", HidAccess::Write, nullptr);
    const HidHandle in = system.Open("/dev/echo", HidAccess::Read, nullptr);
    ASSERT_NE(out, kNoHandle);
    ASSERT_NE(in, kNoHandle);
    uint8_t request[kHidReportSize] = {0, 0x05, 0x42};
    uint8_t answer[kHidReportSize] = {};
    const uint64_t sentAt = clock.NowUs();
    ASSERT_NE(system.WriteReport(out, request), 0);
    ASSERT_EQ(system.ReadReport(in, answer, 1000), kReadOk);
    EXPECT_GE(clock.NowUs(), sentAt + kLatencyUs);
    EXPECT_EQ(answer[2], 0x42);
    if (GetParam().spinUs == 0) {
        EXPECT_EQ(system.ArrivalSpinCpuUs(), 0u);
    }
    system.Close(out);
    system.Close(in);
}

INSTANTIATE_TEST_SUITE_P(Modes, SimArrival,
                         ::testing::Values(ArrivalCase{"Slept", 0}, ArrivalCase{"Watched", 1000},
                                           ArrivalCase{"WatchedThroughout", 10000}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace brivon::sim
