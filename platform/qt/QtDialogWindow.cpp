#include "platform/qt/QtDialogWindow.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMetaObject>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/UpdateDlg.h"
#include "platform/qt/AppIconImage.h"
#include "platform/qt/X11FrameHints.h"

namespace brivon::qtui {
namespace {

// Windows draws a template's 9-point font at 96 pixels per inch: 12 pixels.
QFont DialogFont(const DialogTemplate& t) {
    QFont font;
    const QString family = ChooseDialogFontFamily(QFontDatabase::families(), QString::fromUtf8(t.fontFace));
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    font.setPointSize(t.fontPointSize);
    font.setItalic(t.fontItalic);
    if (t.fontWeight >= 700) {
        font.setBold(true);
    }
    return font;
}

// A message the user did not get to read, where a log keeps it.
void WriteUnreadMessage(const QMessageBox& box) {
    std::fprintf(stderr, "brivon-update: %s\n", box.text().trimmed().toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

QtDialogWindow::QtDialogWindow(const DialogTemplate& t, QWidget* parent) : QDialog(parent) {
    // A fixed-size dialog with a caption and a close button (WS_CAPTION | WS_SYSMENU |
    // DS_MODALFRAME), its own taskbar entry (WS_EX_APPWINDOW).
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QString::fromUtf8(t.caption));
    setWindowIcon(QIcon(QPixmap::fromImage(AppIconImage())));
    setFont(DialogFont(t));
    m_units = BaseUnitsFor(font());
    setFixedSize(DialogUnitsToPixels(t.x, t.y, t.cx, t.cy, m_units).size());

    // Created in template order, which is also the tab order.
    for (const DialogControlTemplate& c : t.controls) {
        QWidget* widget = nullptr;
        const QString text = QString::fromUtf8(c.text);
        switch (c.kind) {
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(this);
                bar->setTextVisible(false);  // a Windows progress bar shows no figure
                bar->setRange(0, 100);
                bar->setValue(0);
                widget = bar;
                break;
            }
            case ControlKind::PushButton: {
                auto* button = new QPushButton(text, this);
                // A plain push button, not the default one: Enter does not start an update.
                button->setAutoDefault(false);
                button->setDefault(false);
                connect(button, &QPushButton::clicked, this, [this] {
                    if (m_onClick) m_onClick();
                });
                widget = button;
                break;
            }
            case ControlKind::StaticCentered:
            case ControlKind::StaticLeft: {
                auto* label = new QLabel(text, this);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                label->setAlignment(
                    (c.kind == ControlKind::StaticCentered ? Qt::AlignHCenter : Qt::AlignLeft) |
                    Qt::AlignTop);
                widget = label;
                break;
            }
        }
        widget->setObjectName(QStringLiteral("control_%1").arg(c.id));
        widget->setProperty("controlId", c.id);
        widget->setGeometry(DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, m_units));
        m_controls.emplace(c.id, widget);
    }
}

QtDialogWindow::~QtDialogWindow() = default;

void QtDialogWindow::Attach(CUpdateDlg& dlg) {
    SetClickHandler([&dlg] { dlg.OnBnClickedUsbUpdate(); });
    SetDeviceChangeHandler([&dlg](uint32_t eventType) { dlg.OnDeviceChange(eventType, 0); });
    SetCloseHandler([&dlg] { return dlg.OnClose() != 0; });
}

QWidget* QtDialogWindow::Control(int controlId) const {
    const auto it = m_controls.find(controlId);
    return it == m_controls.end() ? nullptr : it->second;
}

void QtDialogWindow::OnGuiThread(const std::function<void()>& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

int QtDialogWindow::RunModal(QDialog& dialog) {
    m_modals.push_back(&dialog);
    const int result = dialog.exec();
    m_modals.erase(std::find(m_modals.begin(), m_modals.end(), &dialog));
    return result;
}

void QtDialogWindow::EndModals() {
    m_ending = true;
    for (QDialog* dialog : std::vector<QDialog*>(m_modals.rbegin(), m_modals.rend())) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        if (box != nullptr && box->standardButtons() == QMessageBox::Ok) WriteUnreadMessage(*box);
        dialog->reject();
    }
}

void QtDialogWindow::SetWindowTitle(const std::string& text) {
    OnGuiThread([&] { setWindowTitle(QString::fromStdString(text)); });
}

void QtDialogWindow::SetControlText(int controlId, const std::string& text) {
    OnGuiThread([&] {
        QWidget* widget = Control(controlId);
        const QString qtext = TextFromWindows(text);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            label->setText(qtext);
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            button->setText(qtext);
        }
    });
}

void QtDialogWindow::EnableControl(int controlId, bool enable) {
    OnGuiThread([&] {
        if (QWidget* widget = Control(controlId)) widget->setEnabled(enable);
    });
}

void QtDialogWindow::ShowControl(int controlId, bool show) {
    OnGuiThread([&] {
        if (QWidget* widget = Control(controlId)) widget->setVisible(show);
    });
}

void QtDialogWindow::SetProgressRange(int low, int high) {
    OnGuiThread([&] {
        if (auto* bar = qobject_cast<QProgressBar*>(Control(IDC_PROGRESS))) bar->setRange(low, high);
    });
}

void QtDialogWindow::SetProgressPos(int pos) {
    OnGuiThread([&] {
        if (auto* bar = qobject_cast<QProgressBar*>(Control(IDC_PROGRESS))) {
            // A Windows progress bar clamps a position outside its range; Qt's would ignore it.
            bar->setValue(std::clamp(pos, bar->minimum(), bar->maximum()));
        }
    });
}

int QtDialogWindow::MessageBox(const std::string& text, const std::string& caption,
                               MessageBoxButtons buttons) {
    int answer = IDOK;
    OnGuiThread([&] {
        if (m_ending && buttons == MessageBoxButtons::OkCancel) {
            answer = IDCANCEL;
            return;
        }
        QMessageBox box(this);
        box.setWindowTitle(QString::fromStdString(caption));
        box.setTextFormat(Qt::PlainText);
        box.setText(TextFromWindows(text));
        if (buttons == MessageBoxButtons::OkCancel) {
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
            box.setEscapeButton(QMessageBox::Ok);
        }
        box.setDefaultButton(QMessageBox::Ok);
        if (m_ending) {
            // Nobody may be there to click: it is shown for a while, and kept in the log.
            WriteUnreadMessage(box);
            QTimer::singleShot(kEndingBoxMs, &box, [&box] { box.reject(); });
        }
        const int result = RunModal(box);
        // An OK-only box closed any way answers OK, as on Windows.
        answer = (buttons == MessageBoxButtons::OkCancel && result != QMessageBox::Ok) ? IDCANCEL : IDOK;
    });
    return answer;
}

int QtDialogWindow::ShowFileDialog(const FileDialogSettings& settings, std::string& path) {
    int answer = IDCANCEL;
    OnGuiThread([&] {
        if (m_ending) return;
        QFileDialog dialog(this);
        dialog.setObjectName(QStringLiteral("firmwareFileDialog"));
        if (settings.openFile) {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            if ((settings.flags & OFN_OVERWRITEPROMPT) == 0) {
                dialog.setOption(QFileDialog::DontConfirmOverwrite);
            }
        }
        // OFN_HIDEREADONLY hides a "read only" check box that Qt's dialog does not have.
        const QStringList filters = NameFiltersFromWindowsFilter(settings.filter);
        if (!filters.isEmpty()) {
            dialog.setNameFilters(filters);
        }
        dialog.setDefaultSuffix(DefaultSuffixFromExtension(settings.defaultExtension));
        if (!settings.initialDirectory.empty()) {
            dialog.setDirectory(QString::fromStdString(settings.initialDirectory));
        }
        if (!settings.initialFileName.empty()) {
            dialog.selectFile(QString::fromStdString(settings.initialFileName));
        }
        if (RunModal(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            path = QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
            answer = IDOK;
        }
    });
    return answer;
}

void QtDialogWindow::EndDialog() {
    OnGuiThread([&] { QDialog::done(QDialog::Rejected); });
}

void QtDialogWindow::PostDeviceChange(uint32_t eventType) {
    // Queued, never waited for: the notice is handled once the GUI thread is free, and is
    // dropped with the window if it goes first.
    QMetaObject::invokeMethod(
        this,
        [this, eventType] {
            if (m_onDeviceChange) m_onDeviceChange(eventType);
        },
        Qt::QueuedConnection);
}

void QtDialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt offers the window manager resizing whatever the size limits say; the template's frame
    // has no sizing border and no minimise or maximise box.
    RequestFixedDialogFrame(*this);
}

void QtDialogWindow::reject() {
    if (m_onClose && !m_onClose()) {
        return;  // an update runs: the controller ends the dialog when it is over
    }
    QDialog::reject();
}

}  // namespace brivon::qtui
