// The desktop dialog on the machine's HID path: hidapi's hidraw library for the gamepad and the
// libudev monitor, watched from the Qt event loop, for plugging and unplugging, against gamepads
// that umockdev emulates (offscreen, in this process, under the preload library).
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "app/UpdateDlg.h"
#include "platform/qt/HidSystemFactory.h"
#include "platform/qt/QtDialogWindow.h"
#include "tests/umockdev/EmulatedHidraw.h"

using namespace brivon;
using namespace brivon::umock;

class HidrawDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void plugAndUnplugAreFollowed_data() {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("title");
        QTest::newRow("flash") << "flash,chip=0x3009,version=300"
                               << "Brivon Update v2.30(GamePad V3.00)";
        QTest::newRow("packet") << "packet,family=0x0105,variant=1,type=1,version=0x0002013A"
                                << "Brivon Update v2.30(GamePad V3.14 beta2)";
    }
    void plugAndUnplugAreFollowed() {
        QFETCH(QString, device);
        QFETCH(QString, title);
        // The testbed before any hidapi or udev call.
        Testbed bed;
        QVERIFY2(bed.InMockEnvironment(), "run with LD_PRELOAD=libumockdev-preload.so.0");
        EmulatedPad pad(bed, device.toStdString(), 94);
        std::unique_ptr<IHidSystem> hid = qtui::MakeHidapiHidSystem();
        FixedUiLanguage language(kLangEnglishUs);
        qtui::QtDialogWindow window;
        {
            CUpdateDlg dlg(PlatformPorts{window, *hid, SystemClock(), language});
            window.Attach(dlg);
            dlg.OnInitDialog();
            window.show();
            auto* button = qobject_cast<QPushButton*>(window.Control(IDC_USB_UPDATE));
            QVERIFY(button != nullptr);
            QVERIFY(!button->isEnabled());
            QCOMPARE(window.windowTitle(), QStringLiteral("Brivon Update v2.30"));

            // Twice: the second plug of the same node is followed as the first.
            for (int round = 0; round < 2; ++round) {
                pad.Plug();  // the "add" uevents reach the monitor's socket
                QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 5000);
                QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), title, 5000);

                pad.Unplug();  // the "remove" uevents, then the devices go
                QTRY_VERIFY_WITH_TIMEOUT(!button->isEnabled(), 5000);
                QCOMPARE(window.windowTitle(), QStringLiteral("Brivon Update v2.30"));
            }
            dlg.WaitForWorker();
            window.SetClickHandler(nullptr);
            window.SetDeviceChangeHandler(nullptr);
            window.SetCloseHandler(nullptr);
        }
    }
};

QTEST_MAIN(HidrawDialogTest)
#include "hidraw_dialog_test.moc"
