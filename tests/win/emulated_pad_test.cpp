// The Win32 HID system against a gamepad that the Linux side emulates behind a hidraw node, through
// wine's HID stack: winebus opens the node and hands its reports to wine's HID class driver, which
// queues them for each open handle. tests/winepad runs this program inside its bench, with
// BRIVON_EMULATED_PAD=VID:PID naming the flash-command pad it plugged; anywhere else these cases are
// skipped. When a case needs the pad to leave it says "unplug" on a line and waits for a line back.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/Bytes.h"
#include "flash/FlashProtocol.h"
#include "platform/windows/Win32.h"
#include "platform/windows/Win32HidSystem.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/FlashRequests.h"

namespace brivon::win32 {
namespace {

using Report = std::array<uint8_t, kHidReportSize>;

// The version word of the emulated pad (chip 0x3009, "version=130"), as a read of it answers.
constexpr uint32_t kPadVersion = 130;

using test::FlashRequestReport;

bool Answers(const Report& report, uint16_t command) {
    return FlashAnswerMatches(std::span<const uint8_t>(report).subspan(1), command);
}

void Tell(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
    char line[64];
    if (std::fgets(line, sizeof line, stdin) == nullptr) std::printf("(no answer on standard input)\n");
}

double NowUs() {
    LARGE_INTEGER frequency;
    LARGE_INTEGER now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

class Win32EmulatedPad : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* wanted = std::getenv("BRIVON_EMULATED_PAD");
        if (wanted == nullptr || *wanted == '\0')
            GTEST_SKIP() << "no emulated gamepad here (tests/winepad runs these)";
        m_wanted = wanted;
        m_path = FindPad();
        ASSERT_FALSE(m_path.empty()) << "the emulated pad " << m_wanted << " is not offered";
        OpenChannel();
    }
    void TearDown() override { CloseChannel(); }

    // The interface whose vendor and product ids are the wanted ones, as Windows reads them.
    std::string FindPad() {
        for (const std::string& path : hid.ListInterfaces()) {
            const HidHandle probe = hid.Open(path, HidAccess::Probe, nullptr);
            uint16_t vendor = 0;
            uint16_t product = 0;
            const bool read = probe != kNoHandle && hid.GetAttributes(probe, vendor, product) != 0;
            hid.Close(probe);
            char ids[16];
            std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, product);
            if (read && m_wanted == ids) return path;
        }
        return std::string();
    }
    void OpenChannel() {
        m_write = hid.Open(m_path, HidAccess::Write, nullptr);
        m_read = hid.Open(m_path, HidAccess::Read, nullptr);
        ASSERT_NE(m_write, kNoHandle);
        ASSERT_NE(m_read, kNoHandle);
    }
    void CloseChannel() {
        hid.Close(m_read);
        hid.Close(m_write);
        m_read = kNoHandle;
        m_write = kNoHandle;
    }
    bool Send(const Report& request) { return hid.WriteReport(m_write, request.data()) != 0; }
    // Reads with a zero time-out until nothing is there, as the flash exchanges do before each
    // request; how many reports that dropped.
    int Drain(std::vector<Report>* dropped = nullptr) {
        int count = 0;
        Report report{};
        while (count < 64 && hid.ReadReport(m_read, report.data(), 0) == ReadResult::Ok) {
            ++count;
            if (dropped != nullptr) dropped->push_back(report);
        }
        return count;
    }
    // The answer to a read of the pad's version word, within two seconds.
    void ExpectVersionRead() {
        const MemoryMap map = kChip3009MemoryMap;
        ASSERT_TRUE(Send(FlashRequestReport(FLASH_CMD_READ, map.versionAddress, 4)));
        Report got{};
        ASSERT_EQ(hid.ReadReport(m_read, got.data(), 2000), ReadResult::Ok);
        EXPECT_TRUE(Answers(got, FLASH_CMD_READ)) << test::Hex(got.data(), got.size());
        EXPECT_EQ(GetLe32(got, 1 + kFlashAnswerDataOffset), kPadVersion) << test::Hex(got.data(), got.size());
    }

    CWin32HidSystem hid;
    std::string m_wanted;
    std::string m_path;
    HidHandle m_read = kNoHandle;
    HidHandle m_write = kNoHandle;
};

TEST_F(Win32EmulatedPad, EachRequestGetsItsAnswerAsA65ByteReportWithTheIdFirst) {
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(Send(FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4)));
        Report got;
        got.fill(0xEE);
        ASSERT_EQ(hid.ReadReport(m_read, got.data(), 2000), ReadResult::Ok);
        EXPECT_EQ(got[0], 0) << "report id";
        EXPECT_TRUE(Answers(got, FLASH_CMD_CHIP_ID)) << test::Hex(got.data(), got.size());
    }
    ExpectVersionRead();
    EXPECT_EQ(Drain(), 0) << "nothing but the answers asked for";
}

// Answers nobody read wait in the HID class driver's queue. wine has no HidD_FlushQueue (it answers
// ERROR_NOT_SUPPORTED and the reports stay): the drain reads them off through the pending read,
// and the answer read after it is the next request's.
TEST_F(Win32EmulatedPad, DrainDropsTheQueuedAnswersAndTheNextAnswerIsTheNextRequests) {
    constexpr int kQueued = 3;
    for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(Send(FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4)));
    // The pad answers each request as it takes it; give wine's bus driver the time to pass the
    // answers on to the queue.
    Sleep(500);
    std::vector<Report> dropped;
    EXPECT_EQ(Drain(&dropped), kQueued);
    for (const Report& report : dropped) {
        EXPECT_TRUE(Answers(report, FLASH_CMD_CHIP_ID)) << test::Hex(report.data(), report.size());
    }
    Report got{};
    EXPECT_EQ(hid.ReadReport(m_read, got.data(), 200), ReadResult::Timeout) << "nothing left after the drain";
    ExpectVersionRead();
    EXPECT_EQ(Drain(), 0);
}

// The handles reopened, as every update and version read does: the read left pending on the old
// handle goes with it and takes nothing from the new one.
TEST_F(Win32EmulatedPad, ReopenedChannelReadsItsOwnAnswers) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Report got{};
        EXPECT_EQ(hid.ReadReport(m_read, got.data(), 0), ReadResult::Timeout);  // a read left pending
        CloseChannel();
        OpenChannel();
        ExpectVersionRead();
    }
}

// A pad that leaves ends the read pending on it with a failure, at once and not at its time-out,
// and every later read and write fails as well; the handles close without waiting for anything, and
// the pad is no longer offered.
TEST_F(Win32EmulatedPad, PadThatLeavesFailsThePendingReadAtOnceAndEveryLaterTransfer) {
    Report got{};
    EXPECT_EQ(hid.ReadReport(m_read, got.data(), 0), ReadResult::Timeout);
    Tell("unplug");
    const ReadResult pendingEnd = hid.ReadReport(m_read, got.data(), 10000);
    EXPECT_NE(pendingEnd, ReadResult::Ok);
    EXPECT_NE(pendingEnd, ReadResult::Timeout) << "the read waited out its time-out on a pad that had left";
    const ReadResult later = hid.ReadReport(m_read, got.data(), 100);
    EXPECT_NE(later, ReadResult::Ok);
    EXPECT_NE(later, ReadResult::Timeout);
    EXPECT_FALSE(Send(FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4)));
    CloseChannel();
    bool gone = false;
    for (int tenth = 0; tenth < 300 && !gone; ++tenth) {
        gone = FindPad().empty();
        if (!gone) Sleep(100);
    }
    EXPECT_TRUE(gone) << "the pad is still offered";
}

// Not a check: the figures of the report path under wine, for docs/performance.md. tests/winepad's
// pace case runs it (--gtest_also_run_disabled_tests) and prints the lines that start "pace:".
TEST_F(Win32EmulatedPad, DISABLED_PaceOfExchangesAndDrains) {
    constexpr int kRounds = 200;
    const auto report = [](const char* what, double totalUs, int count) {
        std::printf("pace: %s: %.1f us each (%d)\n", what, totalUs / count, count);
        std::fflush(stdout);
    };
    // The drain as it was: a new read, a zero wait, a cancel, on a handle of its own with nothing
    // queued for it.
    {
        const HidHandle other = hid.Open(m_path, HidAccess::Read, nullptr);
        ASSERT_NE(other, kNoHandle);
        const HANDLE handle = reinterpret_cast<HANDLE>(other);
        const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        double total = 0;
        for (int i = 0; i < kRounds; ++i) {
            uint8_t buffer[kHidReportSize];
            OVERLAPPED overlapped{};
            overlapped.hEvent = event;
            const double start = NowUs();
            ReadFile(handle, buffer, kHidReportSize, nullptr, &overlapped);
            if (WaitForSingleObject(event, 0) != WAIT_OBJECT_0) CancelIoEx(handle, &overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(handle, &overlapped, &ignored, TRUE);
            total += NowUs() - start;
        }
        report("empty drain, a new read and a cancel", total, kRounds);
        CloseHandle(event);
        hid.Close(other);
    }
    Report got{};
    double total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const double start = NowUs();
        Send(FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4));
        hid.ReadReport(m_read, got.data(), 2000);
        total += NowUs() - start;
    }
    report("exchange, a write and its answer read", total, kRounds);
    total = 0;
    for (int i = 0; i < kRounds; ++i) {
        const double start = NowUs();
        Drain();
        total += NowUs() - start;
    }
    report("empty drain, a look at the pending read", total, kRounds);
    total = 0;
    constexpr int kQueuedRounds = 20;
    int dropped = 0;
    for (int i = 0; i < kQueuedRounds; ++i) {
        for (int k = 0; k < 3; ++k) Send(FlashRequestReport(FLASH_CMD_CHIP_ID, 0, 4));
        Sleep(100);
        const double start = NowUs();
        dropped += Drain();
        total += NowUs() - start;
    }
    report("drain of three queued answers", total, kQueuedRounds);
    std::printf("pace: reports dropped by those drains: %d of %d\n", dropped, 3 * kQueuedRounds);
    SetLastError(ERROR_SUCCESS);
    const BOOL flushed = HidD_FlushQueue(reinterpret_cast<HANDLE>(m_read));
    std::printf("pace: HidD_FlushQueue: %s, error %lu\n", flushed ? "TRUE" : "FALSE", GetLastError());
}

}  // namespace
}  // namespace brivon::win32
