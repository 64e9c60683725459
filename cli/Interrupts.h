// Ctrl-C, SIGTERM and SIGHUP while an update changes a gamepad. Killed there, the tool would
// leave the pad half-written without a word; instead the signal asks the update to stop at the
// next boundary between two exchanges with the pad, and the tool then says that the pad holds
// incomplete firmware. A second signal while it stops ends the tool at once.
//
// The handler only writes the signal's number into a pipe; the main thread, which waits for the
// updates on that pipe, does the rest. Before an update changes the pad (finding it, reading its
// version, the y/N question) and after it ended, the signals end the tool as usual.
#pragma once

#include <csignal>
#include <cstddef>
#include <functional>

#include "frontend/SignalPipe.h"

namespace brivon::cli {

class UpdateInterrupts {
  public:
    UpdateInterrupts() = default;  // no handler yet

    // The update is about to change a pad: from now on the signals stop it. Any thread; the
    // second and later calls change nothing.
    void Arm();
    // One update has ended (its worker's last report). Any thread.
    void WorkerEnded();
    // Main thread: waits until `workers` updates have ended; at the first signal calls `stop`
    // (which asks every running update to stop).
    void Wait(size_t workers, const std::function<void()>& stop);
    // The signal that asked the updates to stop; 0 = none came.
    int Signal() const { return m_signal; }

  private:
    frontend::SignalPipe m_pipe;  // its handlers go with it: after the update, signals end the tool
    int m_signal = 0;
};

// While it lives, the signals above are blocked on the calling thread, so the update workers
// started meanwhile inherit the block: a signal is then always taken by the main thread, and
// never cuts a worker's wait for the pad short (a read that ends early would look like a pad
// that failed to answer).
class WorkerSignalsBlocked {
  public:
    WorkerSignalsBlocked();
    ~WorkerSignalsBlocked();
    WorkerSignalsBlocked(const WorkerSignalsBlocked&) = delete;
    WorkerSignalsBlocked& operator=(const WorkerSignalsBlocked&) = delete;

  private:
    sigset_t m_before;
};

// From the tool's last line on (the result), SIGINT, SIGTERM and SIGHUP are ignored: the tool
// ends with the status that line gives, never with a line that says one status and an end by a
// signal after it.
void IgnoreEndSignals();

// The exit status of a tool a signal stopped: 128 + its number, as a shell reports it.
inline int ExitForSignal(int signal) {
    return 128 + signal;
}

}  // namespace brivon::cli
