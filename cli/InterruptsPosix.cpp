// The signals on a POSIX system: SIGINT, SIGTERM and SIGHUP through the signal pipe, which the
// main thread polls.
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "cli/Interrupts.h"
#include "frontend/SignalPipe.h"

namespace brivon::cli {
namespace {

// Shares the pipe with signal numbers; no signal is numbered 0, so the two cannot be confused.
constexpr unsigned char kWorkerEnded = 0;

sigset_t UpdateSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

// The signal pipe: its handlers go with it, after the update signals end the tool.
class UpdateInterrupts::Channel {
  public:
    frontend::SignalPipe pipe;
};

class WorkerSignalsBlocked::Saved {
  public:
    sigset_t mask;
};

UpdateInterrupts::UpdateInterrupts() : m_channel(std::make_unique<Channel>()) {}

// Defined here, where Channel is complete, as unique_ptr needs to delete it.
UpdateInterrupts::~UpdateInterrupts() = default;

void UpdateInterrupts::Arm() {
    m_channel->pipe.Install({SIGINT, SIGTERM, SIGHUP});
}

void UpdateInterrupts::WorkerEnded() {
    m_channel->pipe.Post(kWorkerEnded);
}

void UpdateInterrupts::Wait(size_t workers, const std::function<void()>& stop) {
    size_t ended = 0;
    const int fd = m_channel->pipe.ReadFd();
    while (ended < workers && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            // A signal handler that ran during the wait interrupts poll; the next round finds the
            // byte it wrote.
            if (errno == EINTR) continue;
            break;
        }
        unsigned char bytes[16];
        // One read may bring several events, so each byte is handled separately; what does not fit
        // stays in the pipe for the next round.
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kWorkerEnded) {
                ++ended;
            } else if (m_signal == 0) {
                // Only the first signal is kept, so `stop` is called once at most.
                m_signal = bytes[i];
                stop();
            }
        }
    }
}

void PrepareInterrupts() {}

void IgnoreEndSignals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_IGN);
}

WorkerSignalsBlocked::WorkerSignalsBlocked() : m_before(std::make_unique<Saved>()) {
    // The mask belongs to the calling thread, so the object must be destroyed on the thread that
    // made it.
    const sigset_t set = UpdateSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_before->mask);
}

WorkerSignalsBlocked::~WorkerSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &m_before->mask, nullptr);
}

}  // namespace brivon::cli
