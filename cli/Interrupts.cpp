#include "cli/Interrupts.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace brivon::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr unsigned char kWorkerEnded = 0;

// What the handler may touch: the pipe to write to and whether a signal came already.
std::atomic<int> g_pipeWrite{-1};
volatile sig_atomic_t g_caught = 0;

std::mutex g_armMutex;
struct sigaction g_before[3];

void OnSignal(int signal) {
    if (g_caught != 0) {
        // A second signal while the update stops: the user will not wait. Ended at once, by
        // that signal, as without a handler.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    g_caught = signal;
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    const int fd = g_pipeWrite.load();
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

sigset_t UpdateSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kSignals) sigaddset(&set, s);
    return set;
}

}  // namespace

UpdateInterrupts::UpdateInterrupts() {
    if (::pipe2(m_pipe, O_CLOEXEC) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
    }
}

UpdateInterrupts::~UpdateInterrupts() {
    {
        std::lock_guard<std::mutex> lock(g_armMutex);
        if (m_armed) {
            for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_before[i], nullptr);
            g_pipeWrite = -1;
            g_caught = 0;
        }
    }
    for (const int fd : m_pipe) {
        if (fd >= 0) ::close(fd);
    }
}

void UpdateInterrupts::Arm() {
    std::lock_guard<std::mutex> lock(g_armMutex);
    if (m_armed || m_pipe[1] < 0) return;
    m_armed = true;
    g_caught = 0;
    g_pipeWrite = m_pipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals) sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &g_before[i]);
}

void UpdateInterrupts::WorkerEnded() {
    if (m_pipe[1] < 0) return;
    const unsigned char byte = kWorkerEnded;
    while (::write(m_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

void UpdateInterrupts::Wait(size_t workers, const std::function<void()>& stop) {
    size_t ended = 0;
    while (ended < workers && m_pipe[0] >= 0) {
        pollfd p{m_pipe[0], POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        unsigned char bytes[16];
        const ssize_t n = ::read(m_pipe[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            if (bytes[i] == kWorkerEnded) {
                ++ended;
            } else if (m_signal == 0) {
                m_signal = bytes[i];
                stop();
            }
        }
    }
}

WorkerSignalsBlocked::WorkerSignalsBlocked() {
    const sigset_t set = UpdateSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_before);
}

WorkerSignalsBlocked::~WorkerSignalsBlocked() {
    ::pthread_sigmask(SIG_SETMASK, &m_before, nullptr);
}

}  // namespace brivon::cli
