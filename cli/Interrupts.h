// Ctrl-C and the other requests to end while an update changes a gamepad. Killed there, the tool
// would leave the pad half-written without a word; instead the request asks the update to stop at
// the next boundary between two exchanges with the pad, and the tool then says that the pad holds
// incomplete firmware. A second request while it stops ends the tool at once.
//
// On a POSIX system these are the signals SIGINT (Ctrl-C), SIGTERM and SIGHUP; their handler only
// writes the signal's number into a pipe (InterruptsPosix.cpp). On Windows they are the console's
// control events, each numbered as the signal it stands for, so that the exit status is the same
// on both systems (InterruptsWin32.cpp):
//
//   Ctrl-C                      2 (SIGINT)    exit status 130
//   closing the console window  1 (SIGHUP)    129: the terminal went away, as a hang-up is
//   log-off, shut-down          15 (SIGTERM)  143: the system asks the program to end
//   Ctrl-Break                  21 (SIGBREAK, as the C runtime numbers it)  149
//
// The main thread, which waits for the updates, does the rest. Before an update changes the pad
// (finding it, reading its version, the y/N question) and after it ended, these requests end the
// tool at once, with the same statuses.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace brivon::cli {

class UpdateInterrupts {
  public:
    UpdateInterrupts();   // nothing taken over yet
    ~UpdateInterrupts();  // the requests end the tool at once again
    UpdateInterrupts(const UpdateInterrupts&) = delete;
    UpdateInterrupts& operator=(const UpdateInterrupts&) = delete;

    // The update is about to change a pad: from now on the requests stop it. Any thread; the
    // second and later calls change nothing.
    void Arm();
    // One update has ended (its worker's last report). Any thread.
    void WorkerEnded();
    // Main thread: waits until `workers` updates have ended; at the first request calls `stop`
    // (which asks every running update to stop).
    void Wait(size_t workers, const std::function<void()>& stop);
    // The signal (or the console event, by the number above) that asked the updates to stop; 0 =
    // none came.
    int Signal() const { return m_signal; }

  private:
    class Channel;  // how the requests reach Wait: one per system
    std::unique_ptr<Channel> m_channel;
    int m_signal = 0;
};

// While it lives, the signals above are blocked on the calling thread, so the update workers
// started meanwhile inherit the block: a signal is then always taken by the main thread, and
// never cuts a worker's wait for the pad short (a read that ends early would look like a pad
// that failed to answer). Windows runs its console handler on a thread of its own: nothing to
// block there.
class WorkerSignalsBlocked {
  public:
    WorkerSignalsBlocked();
    ~WorkerSignalsBlocked();
    WorkerSignalsBlocked(const WorkerSignalsBlocked&) = delete;
    WorkerSignalsBlocked& operator=(const WorkerSignalsBlocked&) = delete;

  private:
    class Saved;  // the calling thread's mask before
    std::unique_ptr<Saved> m_before;
};

// Once, at the start of the tool, before anything else: on Windows the console handler that
// carries out the above (the signals need nothing before an update on a POSIX system).
void PrepareInterrupts();

// From the tool's last line on (the result), the requests are ignored: the tool ends with the
// status that line gives, never with a line that says one status and an end by a signal after it.
void IgnoreEndSignals();

// The exit status of a tool a signal stopped: 128 + its number, as a shell reports it.
inline int ExitForSignal(int signal) {
    return 128 + signal;
}

}  // namespace brivon::cli
