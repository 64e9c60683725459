// SIGINT, SIGTERM and SIGHUP end the dialog in every state, through its event loop: the handler
// only writes the signal's number into a pipe that a QSocketNotifier watches. With no update
// running, or one that has not begun to change the pad (the file dialog or the confirmation
// open), the file dialog and the boxes close and the dialog ends. An update that changes the pad
// stops at its next boundary between two exchanges with the pad, shows its failure box without
// waiting for a click (the box closes itself, its text is also written to standard error), and
// then the dialog ends. A second signal meanwhile ends the program at once, by that signal.
#pragma once

#include <QSocketNotifier>

#include "frontend/SignalPipe.h"

namespace brivon {
class CUpdateDlg;
}

namespace brivon::qtui {

class QtDialogWindow;

class EndSignals {
  public:
    // From now on the signals end `dlg` shown in `window` (both outlive this object).
    EndSignals(QtDialogWindow& window, CUpdateDlg& dlg);
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // The signal that ended the dialog; 0 while none came. The exit status is then 128 + it.
    int Signal() const { return m_signal; }

  private:
    frontend::SignalPipe m_pipe;
    QSocketNotifier m_notifier;
    int m_signal = 0;
};

}  // namespace brivon::qtui
