// The requests to end on Windows: the console's control events. Windows calls the handler on a
// thread it makes for the event, not inside another thread's work, so the handler may take a lock:
// it puts the event's number in a queue that the main thread waits on.
#include "cli/InterruptsWin32.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "cli/Interrupts.h"
#include "platform/windows/Win32.h"

namespace brivon::cli {
namespace {

constexpr unsigned char kWorkerEnded = 0;

// The signals the events stand for (cli/Interrupts.h).
constexpr int kSignalInterrupt = 2;   // SIGINT: Ctrl-C
constexpr int kSignalHangUp = 1;      // SIGHUP: the console went away
constexpr int kSignalTerminate = 15;  // SIGTERM: the user logs off, the system shuts down
constexpr int kSignalBreak = 21;      // SIGBREAK, as the C runtime numbers it: Ctrl-Break

// What a request does now.
enum class Mode {
    EndAtOnce,  // no update changes a pad: the tool ends, with the request's status
    Stop,       // an update changes a pad: the first request stops it at the next boundary
    Stopping,   // it is stopping: a second request ends the tool at once
    Ignore,     // the last line is written: the tool ends with the status that line gives
};

// The one update at a time that takes the requests, and the main thread's queue.
struct Requests {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<unsigned char> posted;  // kWorkerEnded or a request's signal
    Mode mode = Mode::EndAtOnce;
};

Requests& TheRequests() {
    static Requests requests;
    return requests;
}

// Ends the process now with the status of `signal`, as the signal would end it on Linux: not
// through the exit's clean-up, which could wait for a lock a worker holds. Every line the tool
// wrote is already flushed.
[[noreturn]] void EndAtOnce(int signal) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(ExitForSignal(signal)));
    ExitProcess(static_cast<UINT>(ExitForSignal(signal)));  // not reached
}

// Windows ends the process as soon as the handler of these returns (and after a few seconds in
// any case).
bool EndsWithTheHandler(unsigned long event) {
    return event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    return HandleConsoleEvent(event);
}

}  // namespace

int SignalOfConsoleEvent(unsigned long event) {
    switch (event) {
        case CTRL_C_EVENT:
            return kSignalInterrupt;
        case CTRL_BREAK_EVENT:
            return kSignalBreak;
        case CTRL_CLOSE_EVENT:
            return kSignalHangUp;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            return kSignalTerminate;
        default:
            return 0;
    }
}

int HandleConsoleEvent(unsigned long event) {
    const int signal = SignalOfConsoleEvent(event);
    if (signal == 0) return FALSE;  // the next handler's
    Requests& requests = TheRequests();
    {
        std::lock_guard<std::mutex> lock(requests.mutex);
        switch (requests.mode) {
            case Mode::EndAtOnce:
            case Mode::Stopping:
                EndAtOnce(signal);
            case Mode::Stop:
                requests.mode = Mode::Stopping;
                requests.posted.push_back(static_cast<unsigned char>(signal));
                requests.wake.notify_all();
                break;
            case Mode::Ignore:
                break;
        }
    }
    if (EndsWithTheHandler(event)) {
        // The main thread says what happened and ends the process with its status; Windows would
        // end it with its own as soon as this returned.
        Sleep(INFINITE);
    }
    return TRUE;
}

// The requests are the process's, as signals are: the queue is shared, one update at a time.
class UpdateInterrupts::Channel {};

class WorkerSignalsBlocked::Saved {};

UpdateInterrupts::UpdateInterrupts() : m_channel(std::make_unique<Channel>()) {
    Requests& requests = TheRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    requests.posted.clear();
}

UpdateInterrupts::~UpdateInterrupts() {
    Requests& requests = TheRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    if (requests.mode == Mode::Stop || requests.mode == Mode::Stopping) requests.mode = Mode::EndAtOnce;
    requests.posted.clear();
}

void UpdateInterrupts::Arm() {
    Requests& requests = TheRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    if (requests.mode != Mode::Stopping) requests.mode = Mode::Stop;
}

void UpdateInterrupts::WorkerEnded() {
    Requests& requests = TheRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    requests.posted.push_back(kWorkerEnded);
    requests.wake.notify_all();
}

void UpdateInterrupts::Wait(size_t workers, const std::function<void()>& stop) {
    Requests& requests = TheRequests();
    size_t ended = 0;
    while (ended < workers) {
        unsigned char item = kWorkerEnded;
        {
            std::unique_lock<std::mutex> lock(requests.mutex);
            requests.wake.wait(lock, [&requests] { return !requests.posted.empty(); });
            item = requests.posted.front();
            requests.posted.pop_front();
        }
        if (item == kWorkerEnded) {
            ++ended;
        } else if (m_signal == 0) {
            m_signal = item;
            stop();
        }
    }
}

void PrepareInterrupts() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void IgnoreEndSignals() {
    Requests& requests = TheRequests();
    std::lock_guard<std::mutex> lock(requests.mutex);
    requests.mode = Mode::Ignore;
}

WorkerSignalsBlocked::WorkerSignalsBlocked() = default;

WorkerSignalsBlocked::~WorkerSignalsBlocked() = default;

}  // namespace brivon::cli
