/*
 * Lets one thread wait for its update workers and for an end signal in one place, a pipe that
 * brings a byte for either. A signal asks the workers to stop but does not end the wait.
 */
#include "cli/Interrupts.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

namespace brivon::cli {
namespace {

// Signal numbers start at 1, so 0 cannot be mistaken for one.
constexpr unsigned char kWorkerEnded = 0;

sigset_t UpdateSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

void UpdateInterrupts::Arm() {
    m_pipe.Install({SIGINT, SIGTERM, SIGHUP});
}

void UpdateInterrupts::WorkerEnded() {
    m_pipe.Post(kWorkerEnded);
}

void UpdateInterrupts::Wait(size_t workers, const std::function<void()>& stop) {
    size_t ended = 0;
    const int fd = m_pipe.ReadFd();
    while (ended < workers && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char bytes[16];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kWorkerEnded) {
                ++ended;
            } else if (m_signal == 0) {
                // Only the first signal is kept and calls stop; later ones are read and dropped.
                m_signal = bytes[i];
                stop();
            }
        }
    }
}

void IgnoreEndSignals() {
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, SIG_IGN);
}

// Threads started while this object lives inherit the blocked mask, which leaves these signals to
// other threads.
WorkerSignalsBlocked::WorkerSignalsBlocked() {
    const sigset_t set = UpdateSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_before);
}

WorkerSignalsBlocked::~WorkerSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

}  // namespace brivon::cli
