#include "frontend/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

namespace brivon::frontend {
namespace {

// What the handler may touch: the pipe to write to and whether a signal came already.
std::atomic<int> g_pipeWrite{-1};
volatile sig_atomic_t g_caught = 0;

// The handling the installed signals had before, for the pipe that has them now.
std::mutex g_installMutex;
std::vector<std::pair<int, struct sigaction>> g_before;

void OnSignal(int signal) {
    if (g_caught != 0) {
        // The program is already stopping and the user will not wait: ended at once, by this
        // signal, as without a handler.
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

}  // namespace

SignalPipe::SignalPipe() {
    if (::pipe2(m_fds, O_CLOEXEC) != 0) {
        m_fds[0] = m_fds[1] = -1;
    }
}

SignalPipe::~SignalPipe() {
    {
        std::lock_guard<std::mutex> lock(g_installMutex);
        if (m_installed) {
            for (const auto& [signal, before] : g_before) ::sigaction(signal, &before, nullptr);
            g_before.clear();
            g_pipeWrite = -1;
            g_caught = 0;
        }
    }
    for (const int fd : m_fds) {
        if (fd >= 0) ::close(fd);
    }
}

void SignalPipe::Install(std::initializer_list<int> which) {
    std::lock_guard<std::mutex> lock(g_installMutex);
    if (m_installed || m_fds[1] < 0 || g_pipeWrite.load() >= 0) return;
    m_installed = true;
    g_caught = 0;
    g_pipeWrite = m_fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : which) sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (const int s : which) {
        struct sigaction before {};
        ::sigaction(s, &action, &before);
        g_before.emplace_back(s, before);
    }
}

void SignalPipe::Post(unsigned char byte) {
    if (m_fds[1] < 0) return;
    while (::write(m_fds[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace brivon::frontend
