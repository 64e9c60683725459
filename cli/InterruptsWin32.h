// The console's control events on Windows, as cli/Interrupts.h carries them out; for the tests,
// which cannot have wine send each of them (it delivers Ctrl-C alone).
#pragma once

namespace brivon::cli {

// The signal a console control event stands for (Ctrl-C 2, Ctrl-Break 21, the console closed 1,
// log-off and shut-down 15); 0 for an event the tool does not take.
int SignalOfConsoleEvent(unsigned long event);

// What the tool's console handler does with `event`, called as Windows calls it. While no update
// changes a pad it ends the process at once; for the events after which Windows ends the process
// it does not return while an update stops or the last line is written.
int HandleConsoleEvent(unsigned long event);

}  // namespace brivon::cli
