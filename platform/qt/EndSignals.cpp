#include "platform/qt/EndSignals.h"

#include <unistd.h>

#include <csignal>

#include "app/UpdateDlg.h"
#include "common/Trace.h"
#include "platform/qt/QtDialogWindow.h"

namespace brivon::qtui {
namespace {

// Installs the handlers before the pipe's read end is watched.
int InstalledReadEnd(frontend::SignalPipe& pipe) {
    pipe.Install({SIGTERM, SIGINT, SIGHUP});
    return pipe.ReadFd();
}

}  // namespace

EndSignals::EndSignals(QtDialogWindow& window, CUpdateDlg& dlg)
    : m_notifier(InstalledReadEnd(m_pipe), QSocketNotifier::Read) {
    QObject::connect(&m_notifier, &QSocketNotifier::activated, &window, [this, &window, &dlg] {
        unsigned char signal = 0;
        if (::read(m_pipe.ReadFd(), &signal, 1) != 1 || m_signal != 0) return;
        m_signal = signal;
        Trace("signal %d: the dialog ends\n", signal);
        const bool closeNow = dlg.OnTerminate() != 0;
        // What waits for the user is answered as a cancel (the file dialog, the confirmation) or
        // an OK, so nothing keeps the dialog from ending; later boxes do not wait for a click.
        window.EndModals();
        if (closeNow) window.reject();
    });
}

}  // namespace brivon::qtui
