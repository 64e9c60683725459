// Qt's own texts in the tool's language: the standard buttons of the message boxes and the
// file dialog's buttons read as the rest of the dialog does.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "platform/qt/UpdateApp.h"
#include "ports/UiLanguage.h"

using namespace brivon;
using namespace brivon::qtui;

class QtTranslationTest : public QObject {
    Q_OBJECT
  private slots:
    void standardButtonsFollowTheUiLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("ok");
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<QString>("open");
        // The Chinese row expects InstallQtTranslation to return true, and the button texts to be
        // compared after their mnemonic "(&X)" has been taken off.
        QTest::newRow("Chinese") << int(kLangChinesePrc) << true << QString::fromUtf8("确定")
                                 << QString::fromUtf8("取消") << QString::fromUtf8("打开");
        // Qt's own source texts are English, so the call reports false here and the buttons must
        // still read correctly.
        QTest::newRow("English") << int(kLangEnglishUs) << false << "OK"
                                 << "Cancel"
                                 << "Open";
    }
    void standardButtonsFollowTheUiLanguage() {
        QFETCH(int, language);
        QFETCH(bool, installed);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(QString, open);
        QTranslator translator;
        // The translator has to be in place before the message box and the file dialog are built,
        // because the standard buttons take their texts when they are created.
        QCOMPARE(InstallQtTranslation(translator, static_cast<uint16_t>(language)), installed);

        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(WithoutMnemonic(box.button(QMessageBox::Ok)->text()), ok);
        QCOMPARE(WithoutMnemonic(box.button(QMessageBox::Cancel)->text()), cancel);

        QFileDialog files;
        // Only Qt's own widget dialog has a QDialogButtonBox child to look up; a native dialog
        // would leave findChild with null.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setAcceptMode(QFileDialog::AcceptOpen);
        auto* buttons = files.findChild<QDialogButtonBox*>();
        QVERIFY(buttons != nullptr);
        QCOMPARE(WithoutMnemonic(buttons->button(QDialogButtonBox::Open)->text()), open);
        QCOMPARE(WithoutMnemonic(buttons->button(QDialogButtonBox::Cancel)->text()), cancel);

        // Takes the translation out again, so that the next row starts from Qt's source texts.
        QCoreApplication::removeTranslator(&translator);
    }

  private:
    // "&Open" and "打开(&O)" as the user reads them.
    static QString WithoutMnemonic(QString text) {
        // The bracketed form goes first: "打开(&O)" becomes "打开". Were the ampersand removed first,
        // "打开(O)" would remain and the pattern would no longer match.
        text.remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
        text.remove(QLatin1Char('&'));
        return text;
    }
};

QTEST_MAIN(QtTranslationTest)
#include "qt_translation_test.moc"
