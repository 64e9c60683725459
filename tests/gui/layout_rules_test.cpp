// The rules that turn the dialog's Windows data into Qt terms.
#include <QFileDialog>
#include <QtTest>

#include "platform/qt/DialogLayout.h"

using namespace brivon::qtui;

// The rules are plain functions, so no window is created. Where a slot has a partner ending in
// _data, Qt Test runs it once for each row of that table.
class LayoutRulesTest : public QObject {
    Q_OBJECT
  private slots:
    // Horizontal values are multiplied by baseX / 4 and vertical ones by baseY / 8, with halves
    // rounded up: 211 * 6 / 4 = 316.5 gives 317, and 138 * 12 / 8 gives 207.
    void dialogUnitsMapLikeMapDialogRect_data() {
        QTest::addColumn<int>("baseX");
        QTest::addColumn<int>("baseY");
        QTest::addColumn<QRect>("units");
        QTest::addColumn<QRect>("pixels");
        // SimSun 9 pt at 96 dpi has base units 6 x 12: the dialog is 317 x 207 pixels.
        QTest::newRow("dialog, SimSun") << 6 << 12 << QRect(0, 0, 211, 138) << QRect(0, 0, 317, 207);
        // Position and size are rounded separately: x is 7 * 6 / 4 = 10.5, so 11, and the width is
        // 197 * 6 / 4 = 295.5, so 296. Taking the width from the rounded edges would give 306 - 11
        // = 295.
        QTest::newRow("progress, SimSun") << 6 << 12 << QRect(7, 7, 197, 14) << QRect(11, 11, 296, 21);
        QTest::newRow("button, SimSun") << 6 << 12 << QRect(7, 109, 197, 22) << QRect(11, 164, 296, 33);
        QTest::newRow("label, SimSun") << 6 << 12 << QRect(59, 91, 85, 12) << QRect(89, 137, 128, 18);
        QTest::newRow("dialog, wider font") << 7 << 16 << QRect(0, 0, 211, 138) << QRect(0, 0, 369, 276);
        QTest::newRow("no units") << 0 << 0 << QRect(7, 7, 197, 14) << QRect(0, 0, 0, 0);
    }
    void dialogUnitsMapLikeMapDialogRect() {
        QFETCH(int, baseX);
        QFETCH(int, baseY);
        QFETCH(QRect, units);
        QFETCH(QRect, pixels);
        QCOMPARE(DialogUnitsToPixels(units.x(), units.y(), units.width(), units.height(),
                                     DialogBaseUnits{baseX, baseY}),
                 pixels);
    }

    void mulDivRoundsHalfAwayFromZero() {
        QCOMPARE(MulDivRounded(7, 6, 4), 11);                  // 10.5
        QCOMPARE(MulDivRounded(5, 6, 4), 8);                   // 7.5
        QCOMPARE(MulDivRounded(1, 1, 4), 0);                   // 0.25
        // Adding half the divisor and truncating would give -10 here, so a negative product needs
        // its half subtracted.
        QCOMPARE(MulDivRounded(-7, 6, 4), -11);                // -10.5
        QCOMPARE(MulDivRounded(3, 5, 0), 0);                   // no division by zero
        // The product is 3000000000, above the int limit of 2147483647, so it has to be formed in
        // a wider type.
        QCOMPARE(MulDivRounded(1000000000, 3, 4), 750000000);  // the product does not fit an int
    }

    void baseUnitsFollowTheFont() {
        QFont small;
        small.setPointSize(9);
        QFont large = small;
        large.setPointSize(18);
        const DialogBaseUnits s = BaseUnitsFor(small);
        const DialogBaseUnits l = BaseUnitsFor(large);
        QVERIFY(s.x > 0 && s.y > 0);
        // Only the relation between the two sizes is checked, since the pixel values depend on the
        // installed font. The vertical unit alone is tied to an exact figure, the font's height.
        QVERIFY(l.x > s.x);
        QVERIFY(l.y > s.y);
        QCOMPARE(s.y, QFontMetrics(small).height());
    }

    void windowsFiltersBecomeQtNameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // A description that already names its patterns is shown once, as Windows shows it.
        QTest::newRow("firmware, English") << "File type(*.dat)|*.dat||" << QStringList{"File type(*.dat)"};
        QTest::newRow("firmware, Chinese") << QString::fromUtf8("文件类型中显示的内容(*.dat)|*.dat||")
                                           << QStringList{QString::fromUtf8("文件类型中显示的内容(*.dat)")};
        QTest::newRow("description naming several patterns")
            << "Firmware (*.dat;*.bin)|*.dat;*.bin||" << QStringList{"Firmware (*.dat;*.bin)"};
        // The description names *.bin but the entry filters *.dat, so the real pattern is added
        // after it. Only a description that names the same patterns stays as it is.
        QTest::newRow("description naming other patterns")
            << "Firmware (*.bin)|*.dat||" << QStringList{"Firmware (*.bin) (*.dat)"};
        // Semicolons between patterns become blanks, the separator Qt expects. *.* becomes *
        // because Qt would take the dot literally and hide names without one.
        QTest::newRow("two entries, several patterns")
            << "Firmware|*.dat;*.bin|All files|*.*||"
            << QStringList{"Firmware (*.dat *.bin)", "All files (*)"};
        QTest::newRow("no closing bars") << "Firmware|*.dat" << QStringList{"Firmware (*.dat)"};
        QTest::newRow("description without pattern") << "Firmware|" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        // Two bars in a row leave an empty description, which ends the list, so the B entry is
        // dropped.
        QTest::newRow("stops at the empty description") << "A|*.a||B|*.b|" << QStringList{"A (*.a)"};
    }
    void windowsFiltersBecomeQtNameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(NameFiltersFromWindowsFilter(filter.toStdString()), expected);
    }

    void defaultExtensionBecomesSuffix_data() {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("suffix");
        // A wildcard is no extension to append, so it gives an empty suffix. Otherwise a leading
        // "*." or "." is removed and "dat" remains.
        QTest::newRow("wildcards") << "*.*"
                                   << "";
        QTest::newRow("plain") << "dat"
                               << "dat";
        QTest::newRow("dotted") << ".dat"
                                << "dat";
        QTest::newRow("pattern") << "*.dat"
                                 << "dat";
        QTest::newRow("empty") << ""
                               << "";
    }
    void defaultExtensionBecomesSuffix() {
        QFETCH(QString, extension);
        QFETCH(QString, suffix);
        QCOMPARE(DefaultSuffixFromExtension(extension.toStdString()), suffix);
    }

    void fontFallsBackToACjkFamily_data() {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("chosen");
        const QString simSun = QString::fromUtf8("宋体");
        // The template's face wins although another family is listed before it.
        QTest::newRow("template face present") << QStringList{"DejaVu Sans", simSun} << simSun;
        // The match ignores case, and the result is the rule's own spelling, "SimSun", not the one
        // from the list. It also goes ahead of WenQuanYi.
        QTest::newRow("SimSun by its Latin name") << QStringList{"simsun", "WenQuanYi Micro Hei"} << "SimSun";
        QTest::newRow("WenQuanYi") << QStringList{"DejaVu Sans", "WenQuanYi Micro Hei"}
                                   << "WenQuanYi Micro Hei";
        QTest::newRow("Noto CJK") << QStringList{"Noto Sans CJK SC", "DejaVu Sans"} << "Noto Sans CJK SC";
        // An empty string reports that no suitable family is available.
        QTest::newRow("nothing CJK") << QStringList{"DejaVu Sans"} << "";
    }
    void fontFallsBackToACjkFamily() {
        QFETCH(QStringList, available);
        QFETCH(QString, chosen);
        QCOMPARE(ChooseDialogFontFamily(available, QString::fromUtf8("宋体")), chosen);
    }

    void windowsLineEndsBecomeQtLineEnds() {
        // Each \r\n pair becomes a single \n, so the blank line between the steps survives. A lone
        // \n, as in the last case, is left alone.
        QCOMPARE(TextFromWindows("1. a\r\n\r\n2. b"), QStringLiteral("1. a\n\n2. b"));
        QCOMPARE(TextFromWindows("\xE5\x8D\x87"), QString::fromUtf8("升"));
        QCOMPARE(TextFromWindows("a\nb"), QStringLiteral("a\nb"));
    }
};

// QFont and QFontMetrics need a GUI application, so the guiless variant of this macro would not
// do.
QTEST_MAIN(LayoutRulesTest)
#include "layout_rules_test.moc"
