// The desktop dialog under a locale with a decimal comma (ctest runs this test with
// LC_ALL=de_DE.UTF-8). QApplication switches the C library to the user's locale when it starts;
// the version figures in the title must still be written with a decimal point.
#include <QtTest>
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/UpdateDlg.h"
#include "platform/qt/QtDialogWindow.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"

using namespace brivon;

class DecimalPointTest : public QObject {
    Q_OBJECT
  private slots:
    void titleFiguresHaveADecimalPoint() {
        // The locale is in force: the C library itself writes a comma here.
        char figure[16];
        std::snprintf(figure, sizeof figure, "%.2f", 1.3);
        QCOMPARE(QString::fromLatin1(figure), QStringLiteral("1,30"));

        sim::VirtualClock clock;
        sim::SimHidSystem hid(clock);
        hid.AddDevice("pad", 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, (2u << 16) | 130));
        FixedUiLanguage language(kLangEnglishUs);
        qtui::QtDialogWindow window;
        auto dlg = std::make_unique<CUpdateDlg>(PlatformPorts{window, hid, clock, language});
        window.Attach(*dlg);
        dlg->OnInitDialog();
        QCOMPARE(window.windowTitle(), QStringLiteral("Brivon Update v2.30(GamePad V1.30 beta2)"));
        window.SetClickHandler(nullptr);
        window.SetDeviceChangeHandler(nullptr);
        window.SetCloseHandler(nullptr);
    }
};

QTEST_MAIN(DecimalPointTest)
#include "decimal_point_test.moc"
