// The hidapi backend's results as the HID port defines them; no device needed.
#include <QtTest>
#include <climits>

#include "platform/linux/LinuxHidMapping.h"

using namespace brivon;
using namespace brivon::linuxhid;

class LinuxHidMappingTest : public QObject {
    Q_OBJECT
  private slots:
    void readResults_data() {
        QTest::addColumn<int>("hidapiResult");
        QTest::addColumn<bool>("nodePresent");
        QTest::addColumn<uint>("expected");
        QTest::newRow("whole report") << 64 << true << ReadResultCode(kReadOk);
        QTest::newRow("short report") << 3 << true << ReadResultCode(kReadOk);
        QTest::newRow("nothing in time") << 0 << true << ReadResultCode(kReadTimeout);
        QTest::newRow("error, device gone") << -1 << false << ReadResultCode(kReadDeviceGone);
        QTest::newRow("error, device still there") << -1 << true << ReadResultCode(kReadFailed);
    }
    void readResults() {
        QFETCH(int, hidapiResult);
        QFETCH(bool, nodePresent);
        QFETCH(uint, expected);
        const ReadResult result = ReadResultFromHidapi(hidapiResult, nodePresent);
        QCOMPARE(ReadResultCode(result), expected);
        // A failure is never confused with "no handle" (128), which the channel gives itself.
        QVERIFY(result != kReadNoHandle);
    }

    void reportLayout() {
        uint8_t payload[70];
        for (int i = 0; i < 70; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
        uint8_t report[kHidReportSize];

        std::memset(report, 0xEE, sizeof report);
        ReportFromHidapiPayload(payload, 64, report);
        QCOMPARE(report[0], uint8_t{0});
        QCOMPARE(report[1], uint8_t{0xA0});
        QCOMPARE(report[64], uint8_t{0xA0 + 63});

        // A short report: the rest is zero, not what the buffer held before.
        std::memset(report, 0xEE, sizeof report);
        ReportFromHidapiPayload(payload, 2, report);
        QCOMPARE(report[0], uint8_t{0});
        QCOMPARE(report[2], uint8_t{0xA1});
        for (size_t i = 3; i < kHidReportSize; ++i) QCOMPARE(report[i], uint8_t{0});

        // More than 64 bytes never runs past the report.
        std::memset(report, 0xEE, sizeof report);
        ReportFromHidapiPayload(payload, 70, report);
        QCOMPARE(report[64], uint8_t{0xA0 + 63});
    }

    void writeResults() {
        QCOMPARE(WriteResultFromHidapi(65), true);
        QCOMPARE(WriteResultFromHidapi(64), false);  // part of a report is not a report
        QCOMPARE(WriteResultFromHidapi(0), false);
        QCOMPARE(WriteResultFromHidapi(-1), false);
    }

    void timeouts() {
        QCOMPARE(HidapiTimeoutMs(0), 0);
        QCOMPARE(HidapiTimeoutMs(10), 10);
        QCOMPARE(HidapiTimeoutMs(200), 200);
        // Never negative: hidapi waits for ever on -1.
        QCOMPARE(HidapiTimeoutMs(0xFFFFFFFFu), INT_MAX);
        QCOMPARE(HidapiTimeoutMs(0x80000000u), INT_MAX);
    }

    void interfacesListedOnceInSystemOrder() {
        // hidapi lists an interface once per top-level usage.
        const std::vector<std::string> listed = {"/dev/hidraw3", "/dev/hidraw1", "/dev/hidraw3",
                                                 "/dev/hidraw0", "/dev/hidraw1"};
        const std::vector<std::string> expected = {"/dev/hidraw3", "/dev/hidraw1", "/dev/hidraw0"};
        QVERIFY(UniqueInOrder(listed) == expected);
        QVERIFY(UniqueInOrder({}).empty());
    }

    void udevActionsBecomeNotices() {
        QCOMPARE(NoticeFromUdevAction("add"), DBT_DEVICEARRIVAL);
        QCOMPARE(NoticeFromUdevAction("remove"), DBT_DEVICEREMOVECOMPLETE);
        QCOMPARE(NoticeFromUdevAction("change"), 0u);
        QCOMPARE(NoticeFromUdevAction("bind"), 0u);
        QCOMPARE(NoticeFromUdevAction(""), 0u);
        QCOMPARE(NoticeFromUdevAction(nullptr), 0u);
    }
};

QTEST_GUILESS_MAIN(LinuxHidMappingTest)
#include "linux_hid_mapping_test.moc"
