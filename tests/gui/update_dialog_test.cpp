// The whole dialog on the Qt window: controller, window and the simulated HID system on
// the system clock, in both languages.
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <memory>

#include "app/UpdateDlg.h"
#include "common/Bytes.h"
#include "gui/GuiTestSupport.h"
#include "platform/qt/EndSignals.h"
#include "platform/qt/QtDialogWindow.h"
#include "sim/SimFlashDevice.h"
#include "sim/SimHidSystem.h"
#include "sim/VirtualClock.h"
#include "texts/Texts.h"
#include "tools/fwgen/FirmwareWriter.h"

using namespace brivon;
using namespace brivon::qtui;

namespace {

// The path is the key of the simulated pad: AddDevice, Plug, Unplug, SetFaults and ReportsWritten
// must all be given the same one.
const char* const kGamepad = "sim:/dev/hidraw7";

// A flash-command bootloader that only answers the version query: the chip id 0x3009 and
// the version word 3.00 at that chip's version address.
class VersionOnlyFlashModel final : public sim::ISimDeviceModel {
  public:
    // Answers two requests and stays silent on everything else, so an update attempted against
    // this model gets no further than its queries.
    void OnOutputReport(const sim::Report& out, std::vector<sim::Report>& answers) override {
        // Counted before any filtering, so a request that gets no answer counts too.
        ++requests;
        if (out[1] != 0x05) return;
        const uint16_t command = GetLe16(out, 2);
        const uint32_t address = GetLe32(out, 14);
        sim::Report answer{};
        // Requests and answers are laid out differently: the 0x05 byte stands at index 1 in a
        // request but at 2 in an answer, and the command at 2 against 5.
        answer[2] = 0x05;
        PutLe16(answer, 5, command);
        if (command == 8) {  // chip id
            PutLe32(answer, 19, 0x3009);
        } else if (command == 5 && address == 0x08003434) {  // version word
            // The version word is the version times one hundred in decimal: 300 is shown as
            // "V3.00" in the title.
            PutLe32(answer, 19, 300);
        } else {
            return;
        }
        answers.push_back(answer);
    }
    // Atomic, so that the test can read it whichever thread delivers the reports.
    std::atomic<int> requests{0};
};

// A running dialog: the window shown, its controller initialised.
struct GuiTool {
    // The dialog and the simulated HID system share one clock. It is kept by reference, so a clock
    // passed in must outlive the tool; declare it before the GuiTool.
    explicit GuiTool(uint16_t language, IClock& toolClock = SystemClock())
        : clock(toolClock), hid(toolClock), lang(language) {}
    // The order matters. The worker uses the controller and the window, so it must have ended
    // first; then the window, which outlives the controller, loses its handlers, and only then is
    // the controller destroyed. If Start was never called, dlg is null and there is nothing to
    // wait for.
    ~GuiTool() {
        if (dlg) dlg->WaitForWorker();
        window.SetClickHandler(nullptr);
        window.SetDeviceChangeHandler(nullptr);
        window.SetCloseHandler(nullptr);
        dlg.reset();
    }
    // The controller is attached before OnInitDialog and the window is shown last, so whatever the
    // initialisation does happens while the window is still hidden. A device that should be found
    // at the start must be added before this call; one that should arrive later is added with
    // present=false and plugged afterwards.
    void Start() {
        dlg = std::make_unique<CUpdateDlg>(PlatformPorts{window, hid, clock, lang});
        window.Attach(*dlg);
        dlg->OnInitDialog();
        window.show();
    }
    // This and the two lookups below give null when the control is of another widget type. The
    // tests use the result unchecked, so a changed control type ends in a crash rather than a
    // failed comparison.
    QPushButton* Button() const { return qobject_cast<QPushButton*>(window.Control(IDC_USB_UPDATE)); }
    QLabel* Label(int id) const { return qobject_cast<QLabel*>(window.Control(id)); }
    QProgressBar* Progress() const { return qobject_cast<QProgressBar*>(window.Control(IDC_PROGRESS)); }
    // The text as the controller itself loads it, so a test can compare a label without repeating
    // the wording for each language.
    QString Text(int offset) const { return TextFromWindows(dlg->LoadLocalizedString(offset)); }

    // A reference to the caller's clock or to the system clock, not a copy.
    IClock& clock;
    sim::SimHidSystem hid;
    FixedUiLanguage lang;
    QtDialogWindow window;
    // Built from references to the members above. As the last member it would also be destroyed
    // before them, and it stays null until Start.
    std::unique_ptr<CUpdateDlg> dlg;
};

}  // namespace

class UpdateDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void startWithoutDevice_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("instructionsStart");
        QTest::addColumn<QString>("done");
        // The two languages differ in more than wording: the title says v2.30 in English and v2.40
        // in Chinese.
        QTest::newRow("English") << int(kLangEnglishUs) << "Brivon Update v2.30"
                                 << "USB Update"
                                 << "1. Press and hold L+R+START to power on               controller,"
                                 << "Firmware upgraded!";
        QTest::newRow("Chinese") << int(kLangChinesePrc) << "Brivon Update v2.40"
                                 << QString::fromUtf8("USB 升级")
                                 << QString::fromUtf8(
                                        "按住 L+R+START 开机，电源指示灯闪烁。\n\n2. 插入 USB 线。")
                                 << QString::fromUtf8("升级成功。");
    }
    void startWithoutDevice() {
        QFETCH(int, language);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, instructionsStart);
        QFETCH(QString, done);
        GuiTool tool(static_cast<uint16_t>(language));
        tool.Start();
        QCOMPARE(tool.window.windowTitle(), title);
        QCOMPARE(tool.Button()->text(), button);
        // With no device added there is nothing to update, so the button must stay disabled.
        QVERIFY(!tool.Button()->isEnabled());
        QVERIFY(tool.Label(IDC_INSTRUCTIONS)->text().startsWith(instructionsStart));
        // The label must get its line breaks as a plain \n, without the carriage return of a
        // Windows line end.
        QVERIFY(!tool.Label(IDC_INSTRUCTIONS)->text().contains(QLatin1Char('\r')));
        // isVisible is true only when the window itself is shown too, which Start has done by now.
        QVERIFY(tool.Label(IDC_INSTRUCTIONS)->isVisible());
        QCOMPARE(tool.Label(IDC_DONE_LABEL)->text(), done);
        // isHidden looks at the label's own state, so this cannot pass merely because a parent is
        // not shown. The text is already set while the label is hidden, as the line before checks.
        QVERIFY(tool.Label(IDC_DONE_LABEL)->isHidden());
        QCOMPARE(tool.Progress()->minimum(), 0);
        QCOMPARE(tool.Progress()->maximum(), 100);
        QCOMPARE(tool.Progress()->value(), 0);
    }

    void arrivalEnablesAndRemovalDisables() {
        GuiTool tool(kLangEnglishUs);
        auto model = std::make_shared<VersionOnlyFlashModel>();
        tool.hid.AddDevice("sim:/dev/hidraw0", 0x046D, 0xC52B);  // a mouse receiver: not ours
        // Known to the simulated system but not plugged in, so the start must not find it.
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, model, /*present=*/false);
        tool.Start();
        // The receiver added above is present, yet its ids 0x046D and 0xC52B must not enable the
        // button.
        QVERIFY(!tool.Button()->isEnabled());

        tool.hid.Plug(kGamepad);  // the notice goes through the window's queue
        // The button changes only once the event loop has delivered the notice, so the check
        // polls; a plain check straight after Plug would come too early.
        QTRY_VERIFY_WITH_TIMEOUT(tool.Button()->isEnabled(), 5000);

        tool.hid.Unplug(kGamepad);
        QTRY_VERIFY_WITH_TIMEOUT(!tool.Button()->isEnabled(), 5000);
        // The removal must leave the bare title, with no pad version behind it.
        QCOMPARE(tool.window.windowTitle(), QStringLiteral("Brivon Update v2.30"));
    }

    void arrivalPutsTheVersionInTheTitle() {
        GuiTool tool(kLangEnglishUs);
        auto model = std::make_shared<VersionOnlyFlashModel>();
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, model, /*present=*/false);
        tool.Start();
        tool.hid.Plug(kGamepad);
        QTRY_VERIFY_WITH_TIMEOUT(tool.Button()->isEnabled(), 5000);
        // The version has to come from the device: at least one report must have reached the
        // model.
        QVERIFY(model->requests.load() > 0);
        // Polled as well, so the test does not depend on the title changing in the same step as
        // the button.
        QTRY_COMPARE_WITH_TIMEOUT(tool.window.windowTitle(),
                                  QStringLiteral("Brivon Update v2.30(GamePad V3.00)"), 5000);
    }

    // A pad present when the dialog opens shows its version at once, as after an arrival.
    void startWithDeviceShowsTheVersion() {
        GuiTool tool(kLangChinesePrc);
        // Added as present, unlike in the arrival tests, so OnInitDialog finds it.
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, std::make_shared<VersionOnlyFlashModel>());
        tool.Start();
        // Checked without polling: both the button and the title must be final when Start returns.
        QVERIFY(tool.Button()->isEnabled());
        QCOMPARE(tool.window.windowTitle(), QStringLiteral("Brivon Update v2.40(GamePad V3.00)"));
    }

    void clickStartsTheWorkerFromTheButton() {
        GuiTool tool(kLangEnglishUs);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, std::make_shared<VersionOnlyFlashModel>());
        tool.Start();
        // The label and the bar are put into a state the click has to undo. Without this, the
        // checks for a hidden label and position 0 below would pass even if the click reset
        // nothing.
        tool.window.ShowControl(IDC_DONE_LABEL, true);
        tool.window.SetProgressPos(30);
        QVERIFY(tool.Button()->isEnabled());

        QTest::mouseClick(tool.Button(), Qt::LeftButton);
        // The click's own steps are done before the worker is left to run.
        QVERIFY(!tool.Button()->isEnabled());
        QVERIFY(tool.Label(IDC_DONE_LABEL)->isHidden());
        QCOMPARE(tool.Progress()->value(), 0);

        // Whatever the worker asks (a file, a confirmation) is declined; it must then end.
        guitest::ModalAnswerer<QFileDialog> declineFile([](QFileDialog* dialog) { dialog->reject(); });
        guitest::ModalAnswerer<QMessageBox> declineBox([](QMessageBox* box) { box->reject(); });
        // The wait runs the event loop, and the worker's questions and the answerers' replies are
        // handled in it. A worker that does not end within 20 seconds fails the test.
        QTRY_VERIFY_WITH_TIMEOUT(!tool.dlg->IsUpdateRunning(), 20000);
    }

    void clickDrivesAWholeUpdate() {
        // The erase waits of the flash update run on a virtual clock: no real second passes.
        sim::VirtualClock clock;
        // The clock is declared before the tool, so it is destroyed after the tool that refers to
        // it.
        GuiTool tool(kLangEnglishUs, clock);
        // Chip id 0x3009 holding version word 300. The file below is made for the same chip with
        // version 310, which is what the confirmation reports as 3.10 against 3.00.
        auto device = std::make_shared<sim::SimFlashDevice>(0x3009, 300);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, device);
        const MemoryMap map = device->Map();
        const std::vector<uint8_t> image = fwgen::PatternImage(1000, 7);
        QTemporaryDir dir;
        const QString file = dir.filePath("update.dat");
        // The section starts at the flash base of the device's own memory map, so the addresses in
        // the file agree with the simulated chip.
        QVERIFY(fwgen::WriteBytes(file.toStdString(), fwgen::BuildFirmwareFile({fwgen::MakeSection(
                                                          310, 0, map.flashBase, 0x3009, image)})));
        tool.Start();
        QVERIFY(tool.Button()->isEnabled());

        QStringList nameFilters;
        // The filters are copied while the dialog is open and compared after the update.
        guitest::ModalAnswerer<QFileDialog> chooseFile([&](QFileDialog* dialog) {
            nameFilters = dialog->nameFilters();
            dialog->selectFile(file);
            // QFileDialog::accept is protected, so it is called by name through the meta-object
            // system.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QStringList boxes;
        QList<QMessageBox::StandardButtons> boxButtons;
        // Each box is kept as "title|text" together with its buttons, then answered with OK. That
        // confirms the update in the first box and dismisses the completion in the second.
        guitest::ModalAnswerer<QMessageBox> answerBoxes([&](QMessageBox* box) {
            boxes << box->windowTitle() + QLatin1Char('|') + box->text();
            boxButtons << box->standardButtons();
            box->button(QMessageBox::Ok)->click();
        });
        QTest::mouseClick(tool.Button(), Qt::LeftButton);
        QVERIFY(!tool.Button()->isEnabled());
        // The answerers do their work during this wait; the recorded lists are complete only after
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!tool.dlg->IsUpdateRunning(), 20000);

        // Exactly one filter is offered, for .dat files.
        QCOMPARE(nameFilters, QStringList{"File type(*.dat)"});
        // The caption is the bare title, without the "(GamePad V3.00)" that the main window shows
        // while a pad is present.
        QCOMPARE(boxes, (QStringList{"Brivon Update v2.30|New firmware 3.10 and current is 3.00\n",
                                     "Brivon Update v2.30|\n Firmware upgraded! \n"}));
        // The confirmation can be declined, while the completion has OK alone.
        QCOMPARE(boxButtons, (QList<QMessageBox::StandardButtons>{QMessageBox::Ok | QMessageBox::Cancel,
                                                                  QMessageBox::Ok}));
        QVERIFY(!tool.Label(IDC_DONE_LABEL)->isHidden());
        QCOMPARE(tool.Label(IDC_DONE_LABEL)->text(), QStringLiteral("Firmware upgraded!"));
        QVERIFY(tool.Button()->isEnabled());  // the device is still there
        // The device holds the new image and the new version word, and was told to run it.
        const std::vector<uint8_t> head =
            device->ReadMemory(map.flashBase, map.versionAddress - map.flashBase);
        // Compares only up to the version word, which holds 310 and not the image's bytes. The
        // image must be at least as long as head, since std::equal reads that many bytes from it:
        // from 0x08003400 to 0x08003434 that is 52 of the 1000.
        QVERIFY(std::equal(head.begin(), head.end(), image.begin()));
        QCOMPARE(device->ReadWord(map.versionAddress), 310u);
        // Exactly one run command: neither a missing nor a repeated start passes.
        QCOMPARE(device->RunCount(), 1);
    }

    // A pad that answers 30 ms late, on the real clock: upgraded, its firmware read back while the
    // completion label's place says it is being checked; a pad that answers no read of its image:
    // upgraded, and the completion box says it was not verified. In both languages.
    void slowPadIsUpdatedAndItsReadBackTold_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("readProtected");
        QTest::addColumn<QString>("checking");
        QTest::addColumn<QString>("box");
        const QString upgradedEn = QStringLiteral("\n Firmware upgraded! \n");
        const QString upgradedZh = QString::fromUtf8("\n 升级成功。 \n");
        QTest::newRow("English") << int(kLangEnglishUs) << false << "Checking firmware..." << upgradedEn;
        // A pad that refuses the read back still counts as upgraded: the usual completion text
        // comes first and the note is added after it.
        QTest::newRow("English, not verified") << int(kLangEnglishUs) << true << "Checking firmware..."
                                               << upgradedEn +
                                                      "\nThe firmware was not verified: the gamepad did not "
                                                      "answer reads of its firmware area.\n";
        QTest::newRow("Chinese") << int(kLangChinesePrc) << false << QString::fromUtf8("正在核对固件……")
                                 << upgradedZh;
        QTest::newRow("Chinese, not verified")
            << int(kLangChinesePrc) << true << QString::fromUtf8("正在核对固件……")
            << upgradedZh + QString::fromUtf8("\n固件未经核对：手柄没有应答对其固件区的读取。\n");
    }
    void slowPadIsUpdatedAndItsReadBackTold() {
        QFETCH(int, language);
        QFETCH(bool, readProtected);
        QFETCH(QString, checking);
        QFETCH(QString, box);
        // No clock is passed, so the tool runs on the system clock and every delay below is real
        // time.
        GuiTool tool(static_cast<uint16_t>(language));
        auto device = std::make_shared<sim::SimFlashDevice>(0x3009, 300);
        sim::FlashFaults faults;
        // The device takes the update but answers no reads of its firmware area.
        faults.readProtected = readProtected;
        device->SetFaults(faults);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, device);
        sim::SimFaults slow;
        // In microseconds, so 30'000 is 30 ms.
        slow.latencyUs = 30'000;
        // Set before Start, so the version query at the start is slowed down as well.
        tool.hid.SetFaults(kGamepad, slow);
        const MemoryMap map = device->Map();
        QTemporaryDir dir;
        const QString file = dir.filePath("update.dat");
        // The image is only 230 bytes long. With late answers in real time, a larger image
        // lengthens the run towards the 30-second limit below.
        QVERIFY(fwgen::WriteBytes(
            file.toStdString(), fwgen::BuildFirmwareFile({fwgen::MakeSection(310, 0, map.flashBase, 0x3009,
                                                                             fwgen::PatternImage(230, 9))})));
        tool.Start();
        // The query has finished by the time Start returns, late answers included, so no polling
        // is needed.
        QVERIFY(tool.Button()->isEnabled());

        guitest::ModalAnswerer<QFileDialog> chooseFile([&](QFileDialog* dialog) {
            dialog->selectFile(file);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QStringList boxes;
        guitest::ModalAnswerer<QMessageBox> answerBoxes([&](QMessageBox* shown) {
            boxes << shown->text();
            shown->button(QMessageBox::Ok)->click();
        });
        // What the completion label's place shows, each time it changes.
        QStringList label;
        // Samples the label from the event loop every 2 ms, because the checking text is replaced
        // before the update ends and cannot be read afterwards.
        QTimer watch;
        watch.setInterval(2);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const QString now =
                tool.Label(IDC_DONE_LABEL)->isHidden() ? QString() : tool.Label(IDC_DONE_LABEL)->text();
            // Only changes are kept, with an empty string for a hidden label. A run that goes from
            // hidden to checking to completed gives "", "Checking firmware...", "Firmware
            // upgraded!".
            if (label.isEmpty() || label.back() != now) label << now;
        });
        watch.start();
        QTest::mouseClick(tool.Button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tool.dlg->IsUpdateRunning(), 30000);
        watch.stop();

        // The confirmation and the completion. The size is checked first because boxes[1] is read
        // next.
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[1], box);
        // Asks only that the text was seen at some point, since sampling does not guarantee each
        // state in between; on failure the whole recorded sequence is printed.
        QVERIFY2(label.contains(checking), qPrintable(label.join(QLatin1Char('|'))));
        // It fits where "Firmware upgraded!" stands.
        QLabel* done = tool.Label(IDC_DONE_LABEL);
        // The checking text borrows the completion label, so its width in the label's own font
        // must not exceed the label's width, in either language.
        QVERIFY(QFontMetrics(done->font()).horizontalAdvance(checking) <= done->width());
        QVERIFY(!tool.Label(IDC_DONE_LABEL)->isHidden());
        // The checking text must have given way to the completion text, also when the read back
        // got no answers.
        QCOMPARE(tool.Label(IDC_DONE_LABEL)->text(), tool.Text(TXT_UPGRADED));
        // The update itself is complete in every row: the new version is written and the firmware
        // started once. Only the verification result depends on readProtected.
        QCOMPARE(device->ReadWord(map.versionAddress), 310u);
        QCOMPARE(device->RunCount(), 1);
        QCOMPARE(tool.dlg->Engine().LastOutcome()->verification,
                 readProtected ? Verification::NotVerified : Verification::Verified);
    }

    void closeDuringAnUpdateWaitsForItsEnd() {
        GuiTool tool(kLangEnglishUs);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, std::make_shared<sim::SimFlashDevice>(0x3009, 300));
        tool.Start();
        // The window must really be on screen, or its visibility after the close would prove
        // nothing.
        QVERIFY(QTest::qWaitForWindowExposed(&tool.window));
        bool visibleAfterClose = false;
        guitest::ModalAnswerer<QFileDialog> closeThenCancel([&](QFileDialog* dialog) {
            // The worker waits in the file dialog: the user closes the main window meanwhile.
            tool.window.close();
            // Recorded here and checked after the update: a QVERIFY inside the lambda would only
            // return from the lambda, not from the test.
            visibleAfterClose = tool.window.isVisible();
            // Declining the file lets the worker end, which the postponed close is waiting for.
            dialog->reject();
        });
        QTest::mouseClick(tool.Button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tool.dlg->IsUpdateRunning(), 20000);
        // Makes sure the close really happened during the update, and that the file was asked for
        // only once.
        QCOMPARE(closeThenCancel.Answered(), 1);
        QVERIFY(visibleAfterClose);
        // Once the worker ended it closed the dialog itself.
        QTRY_VERIFY_WITH_TIMEOUT(!tool.window.isVisible(), 5000);
    }

    void closeWithoutUpdateEndsTheDialog() {
        GuiTool tool(kLangEnglishUs);
        tool.Start();
        QVERIFY(QTest::qWaitForWindowExposed(&tool.window));
        tool.window.close();
        // No worker runs, so the close takes effect at once and no polling is needed.
        QVERIFY(!tool.window.isVisible());
    }

    // SIGTERM, SIGINT and SIGHUP end the dialog whatever it shows, with 128 + the signal, and
    // nobody has to click: with the file dialog or the confirmation open it ends at once and
    // writes nothing; during the transfer the update stops between two exchanges and its failure
    // box closes itself.
    void endSignalsEndTheDialogInEveryState_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("state");
        // The state names are compared as strings in the callbacks below, so they must be spelled
        // the same there.
        QTest::newRow("SIGTERM, file dialog") << SIGTERM << "file dialog";
        QTest::newRow("SIGHUP, confirmation") << SIGHUP << "confirmation";
        QTest::newRow("SIGINT, transfer") << SIGINT << "transfer";
    }
    void endSignalsEndTheDialogInEveryState() {
        QFETCH(int, signal);
        QFETCH(QString, state);
        GuiTool tool(kLangEnglishUs);
        auto device = std::make_shared<sim::SimFlashDevice>(0x3009, 300);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, device);
        tool.hid.SetFaults(kGamepad, sim::SimFaults{false, -1, -1, 1000});  // a slow pad: 1 ms an answer
        QTemporaryDir dir;
        const QString file = dir.filePath("update.dat");
        // Together with the 1 ms answers, 20000 bytes keep the transfer going long enough for the
        // 5 ms timer to catch it under way.
        QVERIFY(fwgen::WriteBytes(
            file.toStdString(), fwgen::BuildFirmwareFile({fwgen::MakeSection(310, 0, 0x08003400, 0x3009,
                                                                             fwgen::PatternImage(20000))})));
        tool.Start();
        // Needs the controller, so it can only be made after Start. Declared after the tool, it is
        // also destroyed before it.
        const EndSignals endSignals(tool.window, *tool.dlg);
        // The number of reports the start has used for its version query; the states that must
        // write nothing are compared with it at the end.
        const size_t versionRead = tool.hid.ReportsWritten(kGamepad);

        QStringList boxes;
        // Watches for QDialog, the common base, so one callback sees both the file dialog and the
        // message boxes.
        guitest::ModalAnswerer<QDialog> watch([&](QDialog* dialog) {
            if (auto* chooser = qobject_cast<QFileDialog*>(dialog)) {
                if (state == "file dialog") {
                    // The dialog gets no answer from the test, so it can only close through the
                    // signal's handling.
                    std::raise(signal);
                    return;
                }
                chooser->selectFile(file);
                QMetaObject::invokeMethod(chooser, "accept");
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box == nullptr) return;
            boxes << box->text();
            // Two buttons mark the confirmation. Any other box, such as the failure box, is
            // recorded but not clicked, so the test ends only if that box closes itself.
            if (box->standardButtons() != (QMessageBox::Ok | QMessageBox::Cancel)) return;  // left open
            if (state == "confirmation") {
                std::raise(signal);
            } else {
                box->button(QMessageBox::Ok)->click();
            }
        });
        QTimer progress;
        progress.setInterval(5);
        QObject::connect(&progress, &QTimer::timeout, [&] {
            // Raises the signal once the bar has reached 10, so the transfer has begun, and no
            // more once Signal() reports one.
            if (state == "transfer" && tool.Progress()->value() >= 10 && endSignals.Signal() == 0)
                std::raise(signal);
        });
        progress.start();
        QTest::mouseClick(tool.Button(), Qt::LeftButton);
        // Both must happen with no further input: the worker ends and the window closes.
        QTRY_VERIFY_WITH_TIMEOUT(!tool.dlg->IsUpdateRunning() && !tool.window.isVisible(), 20000);

        QCOMPARE(endSignals.Signal(), signal);
        const std::optional<UpdateOutcome> outcome = tool.dlg->Engine().LastOutcome();
        // The outcome is optional, so it is checked before it is read below.
        QVERIFY(outcome);
        if (state == "transfer") {
            QCOMPARE(outcome->stage, FailureStage::Interrupted);
            QCOMPARE(boxes.last(), QStringLiteral("Firmware update failure\n"));  // closed by itself
            QVERIFY(tool.Label(IDC_INSTRUCTIONS)->text().startsWith("The update is still running."));
        } else {
            // A signal during either question counts as if the user had declined.
            QCOMPARE(outcome->kind, OutcomeKind::Declined);
            QCOMPARE(tool.hid.ReportsWritten(kGamepad), versionRead);  // nothing more was sent
            QVERIFY(tool.Label(IDC_INSTRUCTIONS)->text().startsWith("1. Press and hold"));
        }
    }

    // A box the start shows (a pad without firmware: the instructions) does not hold a signal up.
    void endSignalWhileTheStartShowsABox() {
        GuiTool tool(kLangEnglishUs);
        // The version word 0xFFFFFFFF makes this a pad without firmware, which is what brings up
        // the box during initialisation.
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208,
                           std::make_shared<sim::SimFlashDevice>(0x3009, 0xFFFFFFFFu));
        // The steps of GuiTool::Start written out, because EndSignals needs the controller and
        // must already exist when OnInitDialog shows the box. The window itself is never shown
        // here.
        tool.dlg = std::make_unique<CUpdateDlg>(PlatformPorts{tool.window, tool.hid, tool.clock, tool.lang});
        tool.window.Attach(*tool.dlg);
        const EndSignals endSignals(tool.window, *tool.dlg);
        int boxes = 0;
        guitest::ModalAnswerer<QDialog> watch([&](QDialog* dialog) {
            if (qobject_cast<QMessageBox*>(dialog) == nullptr) return;
            ++boxes;
            std::raise(SIGHUP);
        });
        tool.dlg->OnInitDialog();  // returns: the box closed without a click
        // The box did appear, and only one. Without this check the test could pass with no signal
        // raised.
        QCOMPARE(boxes, 1);
        QCOMPARE(endSignals.Signal(), SIGHUP);
        QCOMPARE(tool.window.result(), int(QDialog::Rejected));
    }

    void removalWhileHiddenStillDisables() {
        // A notice only needs the event loop, not a visible window (the version query at start
        // runs before the dialog is shown).
        GuiTool tool(kLangEnglishUs);
        tool.hid.AddDevice(kGamepad, 0x3A7E, 0x3208, std::make_shared<VersionOnlyFlashModel>());
        tool.Start();
        tool.window.hide();
        // Hiding the window must not change the button; only the removal that follows may disable
        // it.
        QVERIFY(tool.Button()->isEnabled());
        tool.hid.Unplug(kGamepad);
        QTRY_VERIFY_WITH_TIMEOUT(!tool.Button()->isEnabled(), 5000);
    }
};

QTEST_MAIN(UpdateDialogTest)
#include "update_dialog_test.moc"
