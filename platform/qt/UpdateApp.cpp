#include "platform/qt/UpdateApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

#include "app/DialogTexts.h"
#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "frontend/FrontEnd.h"
#include "platform/qt/AppIconImage.h"
#include "platform/qt/EndSignals.h"
#include "platform/qt/HidSystemFactory.h"
#include "platform/qt/QtDialogWindow.h"
#include "ports/UiLanguage.h"

namespace brivon::qtui {

bool InstallQtTranslation(QTranslator& translator, uint16_t language) {
    if (language != kLangChinesePrc) {
        return false;
    }
    if (!translator.load(QStringLiteral("qtbase_zh_CN"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        Trace("no Qt translation qtbase_zh_CN in %s: Qt's buttons stay in English\n",
              QLibraryInfo::path(QLibraryInfo::TranslationsPath).toLocal8Bit().constData());
        return false;
    }
    return QCoreApplication::installTranslator(&translator);
}

namespace {

QtMessageHandler previousMessageHandler = nullptr;

void StartupMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "brivon-update: %s\n(%s)\n",
                     LoadDialogText(LanguageIdFromLocaleEnv(), DialogText::NeedsDisplay).c_str(),
                     message.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(kExitNoDisplay);
    }
    if (previousMessageHandler != nullptr) {
        previousMessageHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qFormatLogMessage(type, context, message).toLocal8Bit().constData());
    }
}

}  // namespace

int CUpdateApp::Run(const char* programName) {
    static frontend::StderrTraceSink traceSink;
    if (frontend::EnvIsOne("BRIVON_TRACE")) {
        SetTraceSink(&traceSink);
    }
    int argc = 1;
    char* argv[] = {const_cast<char*>(programName != nullptr ? programName : "brivon-update"), nullptr};
    // Without a display Qt ends the program with abort() (status 134 and a core): said here in
    // the user's language, with Qt's reason, and ended with status 1 instead.
    previousMessageHandler = qInstallMessageHandler(StartupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(previousMessageHandler);
    QApplication::setApplicationName(QStringLiteral("brivon-update"));
    QGuiApplication::setDesktopFileName(QStringLiteral("brivon-update"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(AppIconImage())));

    QTranslator qtTranslator;
    InstallQtTranslation(qtTranslator, LanguageIdFromLocaleEnv());

    const int result = InitInstance();
    SetTraceSink(nullptr);
    return result;
}

int CUpdateApp::InitInstance() {
    std::string error;
    std::unique_ptr<IHidSystem> hid = MakeHidSystem(SystemClock(), error);
    if (hid == nullptr) {
        std::fprintf(stderr, "brivon-update: %s\n", error.c_str());
        return 1;
    }
    LocaleUiLanguage language;
    QtDialogWindow window;
    int endSignal = 0;  // the signal that ended the dialog; 0 = the user closed it
    {
        // A pad without access is named with the udev rule that gives it.
        CUpdateDlg dlg(PlatformPorts{window, *hid, SystemClock(), language, nullptr, AccessHelp::UdevRule});
        window.Attach(dlg);
        // SIGTERM, SIGINT and SIGHUP end the dialog from here on, whatever it shows: the boxes of
        // its start included.
        const EndSignals endSignals(window, dlg);
        dlg.OnInitDialog();  // before the dialog is shown, as WM_INITDIALOG would

        // Developer aid: BRIVON_SCREENSHOT=file.png saves a picture of the dialog once it is
        // shown and closes it (used for the screenshots in docs/).
        const char* screenshot = std::getenv("BRIVON_SCREENSHOT");
        if (screenshot != nullptr && screenshot[0] != '\0') {
            const QString path = QString::fromLocal8Bit(screenshot);
            QTimer::singleShot(500, &window, [&window, path] {
                if (!window.grab().save(path, "PNG")) {
                    std::fprintf(stderr, "brivon-update: cannot write %s\n", path.toLocal8Bit().constData());
                }
                window.reject();
            });
        }

        // Measuring aid: BRIVON_QUIT_WHEN_SHOWN=1 closes the dialog as soon as it has been shown and
        // its first events handled (scripts/resource-figures.sh times the start with it).
        if (frontend::EnvIsOne("BRIVON_QUIT_WHEN_SHOWN")) {
            QTimer::singleShot(0, &window, [&window] { window.reject(); });
        }

        if (endSignals.Signal() == 0) {  // not ended while its start showed a box
            window.exec();
        }
        // The dialog ends only when no update runs; should the event loop have been left
        // otherwise, keep serving the worker's window calls until it is done, so it never
        // waits on a GUI thread that has stopped listening.
        while (dlg.IsUpdateRunning()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(10);
        }
        endSignal = endSignals.Signal();
        // Notices still queued must not reach a controller that is gone.
        window.SetClickHandler(nullptr);
        window.SetDeviceChangeHandler(nullptr);
        window.SetCloseHandler(nullptr);
    }
    return endSignal != 0 ? 128 + endSignal : 0;
}

}  // namespace brivon::qtui
