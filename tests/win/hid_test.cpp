// The Win32 HID system's report channel on real Windows handles. Under wine there is no
// gamepad, so pipes stand in for the device: the overlapped read, its time-out and the
// cancellation behave on them as on a HID interface.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <thread>

#include "platform/windows/Win32.h"
#include "platform/windows/Win32HidSystem.h"
#include "tests/support/FakeWindow.h"

namespace brivon::win32 {
namespace {

using Report = std::array<uint8_t, kHidReportSize>;

Report Pattern(uint8_t seed) {
    Report r{};
    for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(seed + i);
    return r;
}

// A pipe whose server end plays the device: what it writes, the tool reads.
class DevicePipe {
  public:
    explicit DevicePipe(DWORD direction) {
        static int serial = 0;
        m_path = "\\\\.\\pipe\\brivon-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++serial);
        const std::wstring wide(m_path.begin(), m_path.end());
        m_server =
            CreateNamedPipeW(wide.c_str(), direction, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    }
    ~DevicePipe() { CloseServer(); }
    DevicePipe(const DevicePipe&) = delete;
    DevicePipe& operator=(const DevicePipe&) = delete;

    bool ok() const { return m_server != INVALID_HANDLE_VALUE; }
    const std::string& path() const { return m_path; }
    bool Send(const Report& r) {
        DWORD written = 0;
        return WriteFile(m_server, r.data(), static_cast<DWORD>(r.size()), &written, nullptr) &&
               written == r.size();
    }
    bool Receive(Report& r) {
        DWORD got = 0;
        return ReadFile(m_server, r.data(), static_cast<DWORD>(r.size()), &got, nullptr) && got == r.size();
    }
    // Lets the next client in once the last one has gone.
    void Reconnect() { DisconnectNamedPipe(m_server); }
    void CloseServer() {
        if (m_server != INVALID_HANDLE_VALUE) CloseHandle(m_server);
        m_server = INVALID_HANDLE_VALUE;
    }

  private:
    std::string m_path;
    HANDLE m_server = INVALID_HANDLE_VALUE;
};

class Win32HidChannel : public ::testing::Test {
  protected:
    CWin32HidSystem hid;
};

TEST_F(Win32HidChannel, ReadDeliversAWholeReport) {
    DevicePipe device(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
    ASSERT_NE(read, kNoHandle);
    const Report sent = Pattern(7);
    ASSERT_TRUE(device.Send(sent));
    Report got{};
    EXPECT_EQ(hid.ReadReport(read, got.data(), 1000), ReadResult::Ok);
    EXPECT_EQ(got, sent) << test::Hex(got.data(), got.size()) << " vs "
                         << test::Hex(sent.data(), sent.size());
    hid.Close(read);
}

// A read that times out stays pending inside the HID system; the report it later takes is the
// next call's, and the caller's buffer of the timed-out call is never written.
TEST_F(Win32HidChannel, TimedOutReadLosesNotTheNextReport) {
    DevicePipe device(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
    ASSERT_NE(read, kNoHandle);
    Report got;
    got.fill(0xA5);
    EXPECT_EQ(hid.ReadReport(read, got.data(), 10), ReadResult::Timeout);
    Report untouched;
    untouched.fill(0xA5);
    EXPECT_EQ(got, untouched) << "a timed-out read must not touch the report";
    // The read left pending neither consumes nor scribbles over the next report.
    const Report sent = Pattern(40);
    ASSERT_TRUE(device.Send(sent));
    EXPECT_EQ(hid.ReadReport(read, got.data(), 1000), ReadResult::Ok);
    EXPECT_EQ(got, sent) << test::Hex(got.data(), got.size());
    hid.Close(read);
}

// A zero time-out (the flash exchanges read off what is queued before each request) takes the
// reports that are there, then times out at once; the read it started and cancelled is retired
// without taking the report that comes next.
TEST_F(Win32HidChannel, ZeroTimeOutReadsOffWhatIsQueuedAndLosesNothingAfter) {
    DevicePipe device(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
    ASSERT_NE(read, kNoHandle);
    ASSERT_TRUE(device.Send(Pattern(1)));
    ASSERT_TRUE(device.Send(Pattern(2)));
    Report got{};
    for (const uint8_t seed : {uint8_t{1}, uint8_t{2}}) {
        EXPECT_EQ(hid.ReadReport(read, got.data(), 0), ReadResult::Ok);
        EXPECT_EQ(got, Pattern(seed)) << test::Hex(got.data(), got.size());
    }
    got.fill(0x5C);
    EXPECT_EQ(hid.ReadReport(read, got.data(), 0), ReadResult::Timeout);
    EXPECT_EQ(got[0], 0x5C) << "a timed-out read must not touch the report";
    const Report next = Pattern(3);
    ASSERT_TRUE(device.Send(next));
    EXPECT_EQ(hid.ReadReport(read, got.data(), 1000), ReadResult::Ok);
    EXPECT_EQ(got, next) << test::Hex(got.data(), got.size());
    hid.Close(read);
}

// Windows cancels the reads a thread started when that thread ends (an update's worker leaves
// its last read pending): the next read, on another thread, starts a new one instead of taking
// the cancellation for a failure of the device.
TEST_F(Win32HidChannel, ReadLeftPendingByAThreadThatEndedIsStartedAgain) {
    DevicePipe device(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
    ASSERT_NE(read, kNoHandle);
    Report got{};
    ReadResult onWorker = ReadResult::Ok;
    std::thread worker([&] { onWorker = hid.ReadReport(read, got.data(), 0); });
    worker.join();
    EXPECT_EQ(onWorker, ReadResult::Timeout);
    const Report sent = Pattern(90);
    ASSERT_TRUE(device.Send(sent));
    EXPECT_EQ(hid.ReadReport(read, got.data(), 1000), ReadResult::Ok);
    EXPECT_EQ(got, sent) << test::Hex(got.data(), got.size());
    hid.Close(read);
}

// Closing a handle with a read pending cancels the read and waits for it: the handle and the
// read's buffer go only once the system has let go of them.
TEST_F(Win32HidChannel, CloseRetiresAPendingRead) {
    Report got{};
    for (int round = 0; round < 3; ++round) {
        DevicePipe device(PIPE_ACCESS_OUTBOUND);
        ASSERT_TRUE(device.ok());
        const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
        ASSERT_NE(read, kNoHandle);
        EXPECT_EQ(hid.ReadReport(read, got.data(), 0), ReadResult::Timeout);
        hid.Close(read);
        // The handle went with its read: what the device sends now reaches nobody's buffer.
        EXPECT_FALSE(device.Send(Pattern(static_cast<uint8_t>(round))));
    }
}

TEST_F(Win32HidChannel, ReadFromAVanishedDeviceFailsWithoutTouchingTheReport) {
    DevicePipe device(PIPE_ACCESS_OUTBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle read = hid.Open(device.path(), HidAccess::Read, nullptr);
    ASSERT_NE(read, kNoHandle);
    device.CloseServer();  // the device leaves
    Report got;
    got.fill(0x3C);
    const ReadResult result = hid.ReadReport(read, got.data(), 100);
    EXPECT_NE(result, ReadResult::Ok);
    EXPECT_NE(result, ReadResult::Timeout);
    EXPECT_NE(result, ReadResult::NoHandle);
    EXPECT_EQ(got[0], 0x3C);
    EXPECT_EQ(got[64], 0x3C);
    hid.Close(read);
}

TEST_F(Win32HidChannel, WriteSendsAll65Bytes) {
    DevicePipe device(PIPE_ACCESS_INBOUND);
    ASSERT_TRUE(device.ok());
    const HidHandle write = hid.Open(device.path(), HidAccess::Write, nullptr);
    ASSERT_NE(write, kNoHandle);
    const Report sent = Pattern(0);
    EXPECT_NE(hid.WriteReport(write, sent.data()), 0);
    Report got{};
    ASSERT_TRUE(device.Receive(got));
    EXPECT_EQ(got, sent) << test::Hex(got.data(), got.size());
    hid.Close(write);
}

TEST(Win32HidWrite, AWriteNobodyTakesGivesUpAndLeavesTheChannelUsable) {
    // The device end never reads: once the pipe's buffer is full, a write would wait for ever.
    DevicePipe device(PIPE_ACCESS_INBOUND);
    ASSERT_TRUE(device.ok());
    CWin32HidSystem hid(50);  // a short bound, so the test does not wait the product's seconds
    const HidHandle write = hid.Open(device.path(), HidAccess::Write, nullptr);
    ASSERT_NE(write, kNoHandle);
    int written = 0;
    int result = 1;
    while (written < 1000 &&
           (result = hid.WriteReport(write, Pattern(static_cast<uint8_t>(written)).data())) != 0) {
        ++written;
    }
    ASSERT_EQ(result, 0) << "every write was taken: the pipe never filled";
    EXPECT_EQ(hid.WriteReport(write, Pattern(0xEE).data()), 0) << "a second stuck write gives up too";

    // The device takes what it was given: exactly the reports counted as written, whole and in
    // order; the cancelled ones left nothing behind. Then writing works again.
    Report got{};
    for (int i = 0; i < written; ++i) {
        ASSERT_TRUE(device.Receive(got)) << "report " << i;
        ASSERT_EQ(got, Pattern(static_cast<uint8_t>(i)))
            << "report " << i << ": " << test::Hex(got.data(), got.size());
    }
    EXPECT_NE(hid.WriteReport(write, Pattern(0x77).data()), 0);
    ASSERT_TRUE(device.Receive(got));
    EXPECT_EQ(got, Pattern(0x77)) << test::Hex(got.data(), got.size());
    hid.Close(write);
}

TEST_F(Win32HidChannel, FailuresAreReportedNotThrown) {
    std::string error;
    EXPECT_EQ(hid.Open("\\\\?\\hid#vid_3a7e&pid_3208#gone", HidAccess::Probe, &error), kNoHandle);
    EXPECT_FALSE(error.empty());
    Report r{};
    EXPECT_EQ(hid.ReadReport(kNoHandle, r.data(), 10), ReadResult::NoHandle);
    EXPECT_EQ(hid.WriteReport(kNoHandle, r.data()), 0);

    DevicePipe device(PIPE_ACCESS_DUPLEX);
    ASSERT_TRUE(device.ok());
    const HidHandle notHid = hid.Open(device.path(), HidAccess::Probe, nullptr);
    ASSERT_NE(notHid, kNoHandle);
    uint16_t vendor = 1, product = 2;
    EXPECT_EQ(hid.GetAttributes(notHid, vendor, product), 0);  // not a HID device: no attributes
    EXPECT_EQ(vendor, 1);
    hid.Close(notHid);
}

TEST_F(Win32HidChannel, ListingNeverFailsAndNoticesNeedTheWin32Dialog) {
    // Whatever wine offers (often nothing), every listed path is a non-empty interface path.
    for (const std::string& path : hid.ListInterfaces()) EXPECT_FALSE(path.empty());
    test::FakeWindow notAWin32Window;
    EXPECT_EQ(hid.RegisterNotification(nullptr), 0);
    EXPECT_EQ(hid.RegisterNotification(&notAWin32Window), 0);
    hid.UnregisterNotification();  // harmless without a registration
}

// One updater per pad: a named mutex per device path, in the session's namespace, held by the
// updater that made it. Another one (here a second HID system, as another process would have)
// finds the pad busy until the first lets it go.
TEST(Win32HidLock, ASecondUpdaterFindsThePadBusyUntilTheFirstLetsGo) {
    const std::string path =
        "\\\\?\\hid#vid_3a7e&pid_3208#7&1a2b3c&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    const std::wstring name = DeviceLockName(path);
    EXPECT_EQ(name.rfind(L"Local\\", 0), 0u);
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << "no backslash past the namespace";
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    EXPECT_EQ(DeviceLockName(upper), name) << "Windows compares device paths without case";
    EXPECT_NE(DeviceLockName(path + "1"), name);

    CWin32HidSystem first;
    CWin32HidSystem second;
    ASSERT_EQ(first.LockDevice(path, nullptr), 1);
    std::string holder;
    EXPECT_EQ(second.LockDevice(path, &holder), 0);
    EXPECT_FALSE(holder.empty());
    EXPECT_EQ(first.LockDevice(path, nullptr), 0) << "one update at a time in one process too";
    EXPECT_EQ(second.LockDevice(path + "1", nullptr), 1) << "another pad is free";
    second.UnlockDevice(path + "1");
    first.UnlockDevice(path);
    EXPECT_EQ(second.LockDevice(path, nullptr), 1);
    second.UnlockDevice(path);
}

}  // namespace
}  // namespace brivon::win32
