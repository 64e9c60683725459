// The Qt window of the update dialog: built from the template, and carrying out the
// worker's calls on the GUI thread while the worker waits.
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <thread>

#include "app/DialogTemplate.h"
#include "gui/GuiTestSupport.h"
#include "platform/qt/QtDialogWindow.h"
#include "ports/HidSystem.h"

using namespace brivon;
using namespace brivon::qtui;
using brivon::guitest::ModalAnswerer;

// QVariant must know the enum before it can be a column type in addColumn and QFETCH. The macro
// has to stand outside any namespace and ahead of the first use.
Q_DECLARE_METATYPE(brivon::MessageBoxButtons)

class DialogWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void controlsFollowTheTemplate() {
        QtDialogWindow window;
        const DialogTemplate& t = UpdateDialogTemplate();
        // The expected rectangles are computed with the window's own base units, so the comparison
        // holds whichever font the machine provides.
        const DialogBaseUnits units = window.BaseUnits();
        QVERIFY(units.x > 0 && units.y > 0);
        QCOMPARE(window.size(), DialogUnitsToPixels(0, 0, t.cx, t.cy, units).size());

        // Creation (and tab) order and ids are the template's.
        QList<int> ids;
        // Only direct children count, since a control may have inner widgets of its own. Qt lists
        // children in the order they were created. A child without the property would show up as
        // id 0 and break the comparison.
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            ids << child->property("controlId").toInt();
        }
        QCOMPARE(ids, (QList<int>{IDC_PROGRESS, IDC_USB_UPDATE, IDC_DONE_LABEL, IDC_INSTRUCTIONS}));
        for (const DialogControlTemplate& c : t.controls) {
            QWidget* widget = window.Control(c.id);
            QVERIFY(widget != nullptr);
            QCOMPARE(widget->geometry(), DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, units));
        }
        QVERIFY(qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS)));
        QVERIFY(qobject_cast<QPushButton*>(window.Control(IDC_USB_UPDATE)));
        auto* done = qobject_cast<QLabel*>(window.Control(IDC_DONE_LABEL));
        auto* instructions = qobject_cast<QLabel*>(window.Control(IDC_INSTRUCTIONS));
        QVERIFY(done && instructions);
        QVERIFY(done->alignment() & Qt::AlignHCenter);
        QVERIFY(instructions->alignment() & Qt::AlignLeft);
        QVERIFY(instructions->wordWrap());

        // Top to bottom: progress bar, instructions, completion label, wide button.
        const QRect progress = window.Control(IDC_PROGRESS)->geometry();
        const QRect button = window.Control(IDC_USB_UPDATE)->geometry();
        // QRect::bottom() is the last row inside the rectangle (top + height - 1), so the strict
        // comparisons allow neighbours to touch but not to share a row.
        QVERIFY(progress.bottom() < instructions->geometry().top());
        QVERIFY(instructions->geometry().bottom() < done->geometry().top());
        QVERIFY(done->geometry().bottom() < button.top());
        QCOMPARE(button.width(), progress.width());
        QVERIFY(button.bottom() < window.height());

        QVERIFY(!window.windowIcon().isNull());
        QCOMPARE(window.windowIcon().pixmap(32, 32).size(), QSize(32, 32));
    }

    void dialogFontShowsChinese() {
        QtDialogWindow window;
        // The texts of the Chinese block must have glyphs: 升级成功
        const QFontMetrics metrics(window.font());
        for (char32_t c : {U'\u5347', U'\u7EA7', U'\u6210', U'\u529F'}) {
            // On failure the message names the family that Qt really resolved, which can differ
            // from the one the window asked for.
            QVERIFY2(metrics.inFontUcs4(c), qPrintable(QFontInfo(window.font()).family()));
        }
    }

    void buttonClickReachesTheHandler() {
        QtDialogWindow window;
        int clicks = 0;
        window.SetClickHandler([&] { ++clicks; });
        window.show();
        QTest::mouseClick(window.Control(IDC_USB_UPDATE), Qt::LeftButton);
        QCOMPARE(clicks, 1);
        // The second click lands on a disabled button, so the count has to stay at 1.
        window.EnableControl(IDC_USB_UPDATE, false);
        QTest::mouseClick(window.Control(IDC_USB_UPDATE), Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void progressClampsToItsRange() {
        QtDialogWindow window;
        auto* bar = qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS));
        window.SetProgressRange(0, 100);
        window.SetProgressPos(40);
        QCOMPARE(bar->value(), 40);
        // QProgressBar ignores a value outside its range and would stay at 40 here. Reaching 100,
        // and then 0 for -3, takes a clamp before the value is handed to the bar.
        window.SetProgressPos(250);
        QCOMPARE(bar->value(), 100);
        window.SetProgressPos(-3);
        QCOMPARE(bar->value(), 0);
    }

    void workerCallsRunOnTheGuiThreadAndWait() {
        QtDialogWindow window;
        window.show();
        QThread* titleThread = nullptr;
        connect(&window, &QWidget::windowTitleChanged, this, [&] { titleThread = QThread::currentThread(); });
        std::atomic<bool> finished{false};
        // Each call is made from a thread that may not touch widgets, so the window has to pass it
        // on to the GUI thread. The flag is set last and therefore says that all six calls have
        // returned.
        std::thread worker([&] {
            window.SetWindowTitle("Brivon Update v2.30(GamePad V3.00)");
            window.SetControlText(IDC_DONE_LABEL, "Firmware upgraded!");
            window.ShowControl(IDC_DONE_LABEL, false);
            window.EnableControl(IDC_USB_UPDATE, false);
            window.SetProgressRange(0, 100);
            window.SetProgressPos(57);
            finished = true;
        });
        // This wait runs the event loop, which is what lets the worker's calls be carried out.
        // Joining first would deadlock: the worker would wait for the GUI thread and the GUI
        // thread for the worker.
        QTRY_VERIFY_WITH_TIMEOUT(finished.load(), 5000);
        worker.join();
        QCOMPARE(titleThread, QThread::currentThread());
        QCOMPARE(window.windowTitle(), QStringLiteral("Brivon Update v2.30(GamePad V3.00)"));
        QCOMPARE(qobject_cast<QLabel*>(window.Control(IDC_DONE_LABEL))->text(),
                 QStringLiteral("Firmware upgraded!"));
        QVERIFY(window.Control(IDC_DONE_LABEL)->isHidden());
        QVERIFY(!window.Control(IDC_USB_UPDATE)->isEnabled());
        QCOMPARE(qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS))->value(), 57);
    }

    void messageBoxBlocksTheWorkerUntilAnswered_data() {
        QTest::addColumn<MessageBoxButtons>("buttons");
        // The way the user answers is kept apart from the expected result, because Escape gives a
        // different result depending on the buttons shown.
        QTest::addColumn<QString>("answer");  // "ok", "cancel", "escape"
        QTest::addColumn<int>("expected");
        QTest::newRow("OK/Cancel, OK") << MessageBoxButtons::OkCancel << "ok" << int(IDOK);
        QTest::newRow("OK/Cancel, Cancel") << MessageBoxButtons::OkCancel << "cancel" << int(IDCANCEL);
        QTest::newRow("OK/Cancel, Escape") << MessageBoxButtons::OkCancel << "escape" << int(IDCANCEL);
        QTest::newRow("OK, OK") << MessageBoxButtons::Ok << "ok" << int(IDOK);
        // With OK as the sole button, Escape counts as OK. A box with a Cancel button reports
        // Escape as IDCANCEL.
        QTest::newRow("OK, Escape") << MessageBoxButtons::Ok << "escape" << int(IDOK);
    }
    void messageBoxBlocksTheWorkerUntilAnswered() {
        QFETCH(MessageBoxButtons, buttons);
        QFETCH(QString, answer);
        QFETCH(int, expected);
        QtDialogWindow window;
        window.show();
        // -1 stands for "not returned yet" and is no button id. resultWhileShown starts at 0
        // instead, so finding -1 in it later proves that the answerer ran and that the worker was
        // still waiting at that moment.
        std::atomic<int> result{-1};
        int resultWhileShown = 0;
        QWidget* parent = nullptr;
        QString caption, text;
        QMessageBox::StandardButtons shownButtons;
        // The answerer has to exist before the worker starts, as its timer is what closes the box.
        // It runs on the test's thread inside the box's event loop, so the plain locals it fills
        // need no lock.
        ModalAnswerer<QMessageBox> answerer([&](QMessageBox* box) {
            QTest::qWait(30);  // the worker keeps waiting however long the user takes
            // Read after the pause: had MessageBox returned early, the worker would have had 30 ms
            // to store its result, and the value would no longer be -1.
            resultWhileShown = result.load();
            parent = box->parentWidget();
            caption = box->windowTitle();
            text = box->text();
            shownButtons = box->standardButtons();
            if (answer == "ok") {
                box->button(QMessageBox::Ok)->click();
            } else if (answer == "cancel") {
                box->button(QMessageBox::Cancel)->click();
            } else {
                QTest::keyClick(box, Qt::Key_Escape);
            }
        });
        std::thread worker([&] {
            result =
                window.MessageBox("New firmware 1.37 and current is 1.30\n", "Brivon Update v2.30", buttons);
        });
        // The box opens and is answered inside this wait. The worker is joined only after its
        // result has arrived, since it cannot finish while the GUI thread is blocked.
        QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 5000);
        worker.join();
        QCOMPARE(answerer.Answered(), 1);
        QCOMPARE(result.load(), expected);
        QCOMPARE(resultWhileShown, -1);
        QCOMPARE(parent, static_cast<QWidget*>(&window));
        QCOMPARE(caption, QStringLiteral("Brivon Update v2.30"));
        QCOMPARE(text, QStringLiteral("New firmware 1.37 and current is 1.30\n"));
        // The button sets are compared as a whole, so an extra button fails the test as much as a
        // missing one.
        const auto expectedButtons = buttons == MessageBoxButtons::OkCancel
                                         ? QMessageBox::StandardButtons(QMessageBox::Ok | QMessageBox::Cancel)
                                         : QMessageBox::StandardButtons(QMessageBox::Ok);
        QCOMPARE(shownButtons, expectedButtons);
    }

    void fileDialogTakesTheSettingsAndBlocksTheWorker() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The blank and the Chinese characters check that the path survives the way through Qt's
        // strings and back into a UTF-8 std::string.
        const QString firmware = dir.filePath(QString::fromUtf8("固件 v1.37.dat"));
        {
            // The file must really exist, because a dialog in ExistingFile mode does not accept a
            // name it cannot find. The inner block closes it before the dialog opens.
            QFile file(firmware);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("fw");
        }
        QtDialogWindow window;
        window.show();
        FileDialogSettings settings;
        settings.openFile = true;
        settings.defaultExtension = "*.*";
        settings.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
        settings.filter = "File type(*.dat)|*.dat||";
        settings.initialDirectory = dir.path().toStdString();

        // The same window and settings serve both passes, first choosing the file and then
        // cancelling. The locals are declared inside the loop so that nothing from the first pass
        // can satisfy the checks of the second.
        for (const bool choose : {true, false}) {
            std::atomic<int> result{-1};
            // The marker text shows whether the path was written: choosing replaces it, cancelling
            // must leave it alone.
            std::string path = "unchanged";
            int resultWhileShown = 0;
            QWidget* parent = nullptr;
            QFileDialog::AcceptMode acceptMode{};
            QFileDialog::FileMode fileMode{};
            QStringList nameFilters;
            QString shownFilter;
            QString directory;
            // The expected suffix is empty, so the start value must be something else. Otherwise a
            // suffix that was never read would pass.
            QString suffix = "not read";
            ModalAnswerer<QFileDialog> answerer([&](QFileDialog* dialog) {
                // Everything is copied out while the dialog is open, as the dialog object need not
                // outlive the call that shows it.
                resultWhileShown = result.load();
                parent = dialog->parentWidget();
                acceptMode = dialog->acceptMode();
                fileMode = dialog->fileMode();
                nameFilters = dialog->nameFilters();
                // The combo box belongs to the file dialog that Qt draws itself and is found by
                // its object name. With a native dialog it would be missing, shownFilter would
                // stay empty and the later check would fail.
                if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                    shownFilter = types->currentText();
                }
                // Both sides are compared as canonical paths because the temporary directory may
                // be reached through a symbolic link.
                directory = dialog->directory().canonicalPath();
                suffix = dialog->defaultSuffix();
                if (choose) {
                    dialog->selectFile(firmware);
                    // QFileDialog makes accept() protected, so it is called by name through the
                    // meta-object. The file has to be selected first, as accepting takes the
                    // current selection.
                    QMetaObject::invokeMethod(dialog, "accept");  // the dialog's Open button
                } else {
                    dialog->reject();
                }
            });
            // The worker writes path through the reference. The test reads it only after join(),
            // so the two threads never use it at the same time.
            std::thread worker([&] { result = window.ShowFileDialog(settings, path); });
            QTRY_VERIFY_WITH_TIMEOUT(result.load() != -1, 10000);
            worker.join();
            QCOMPARE(answerer.Answered(), 1);
            QCOMPARE(resultWhileShown, -1);
            QCOMPARE(parent, static_cast<QWidget*>(&window));
            QCOMPARE(acceptMode, QFileDialog::AcceptOpen);
            QCOMPARE(fileMode, QFileDialog::ExistingFile);
            QCOMPARE(nameFilters, QStringList{"File type(*.dat)"});
            QCOMPARE(shownFilter, QStringLiteral("File type(*.dat)"));  // what the user reads, once
            QCOMPARE(directory, QDir(dir.path()).canonicalPath());
            QCOMPARE(suffix, QString());
            if (choose) {
                QCOMPARE(result.load(), int(IDOK));
                QCOMPARE(QString::fromStdString(path), firmware);
            } else {
                QCOMPARE(result.load(), int(IDCANCEL));
                QCOMPARE(path, std::string("unchanged"));
            }
        }
    }

    void closeWaitsWhileTheHandlerSaysSo() {
        QtDialogWindow window;
        bool mayClose = false;
        int asked = 0;
        // The handler's answer decides: false keeps the window open, true lets it close. The
        // counter shows that close() and Escape each ask exactly once.
        window.SetCloseHandler([&] {
            ++asked;
            return mayClose;
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.close();
        QCOMPARE(asked, 1);
        QVERIFY(window.isVisible());
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(asked, 2);
        QVERIFY(window.isVisible());
        // Enter does not close the dialog or press the button.
        QTest::keyClick(&window, Qt::Key_Return);
        QVERIFY(window.isVisible());

        // The worker that held the close ends the dialog itself.
        std::thread worker([&] { window.EndDialog(); });
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 5000);
        worker.join();

        // A dialog that was ended can be shown again, and now the handler agrees, so close() takes
        // effect at once without an event loop turn.
        window.show();
        mayClose = true;
        window.close();
        QVERIFY(!window.isVisible());
    }

    void deviceNoticesAreQueuedToTheGuiThread() {
        QtDialogWindow window;
        std::vector<uint32_t> seen;
        QThread* handlerThread = nullptr;
        window.SetDeviceChangeHandler([&](uint32_t e) {
            seen.push_back(e);
            handlerThread = QThread::currentThread();
        });
        std::thread other([&] {
            window.PostDeviceChange(DBT_DEVICEARRIVAL);
            window.PostDeviceChange(DBT_DEVICEREMOVECOMPLETE);
        });
        // Joining before any event loop turn is possible only because posting returns at once. A
        // post that waited for the GUI thread would hang here.
        other.join();  // posting does not wait for the GUI thread
        // The notices are still queued at this point. The wait below runs the loop that delivers
        // them, in the order they were posted.
        QVERIFY(seen.empty());
        // QCOMPARE needs both sides to have the same type, hence size_t{2}.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t{2}, 5000);
        QCOMPARE(seen[0], DBT_DEVICEARRIVAL);
        QCOMPARE(seen[1], DBT_DEVICEREMOVECOMPLETE);
        QCOMPARE(handlerThread, QThread::currentThread());
    }
};

// Widgets need a QApplication, which this macro creates. The slots run on its thread, the GUI
// thread.
QTEST_MAIN(DialogWindowTest)
#include "dialog_window_test.moc"
