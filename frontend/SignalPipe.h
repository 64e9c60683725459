// Signals that ask the program to end, turned into bytes on a pipe that the program's main thread
// watches: the handler does nothing else, and the thread that reads the pipe decides (stop an
// update at its next exchange boundary, close the window). A second signal while the first is
// being handled ends the program at once, by that signal, as it would without a handler.
// POSIX only; one pipe has the signals at a time.
#pragma once

#include <initializer_list>

namespace brivon::frontend {

class SignalPipe {
  public:
    SignalPipe();   // the pipe; no handler yet
    ~SignalPipe();  // the signals' earlier handling back, the pipe closed
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // From now on each of `which` writes its number to the pipe. Any thread; a pipe installs
    // once, later calls change nothing.
    void Install(std::initializer_list<int> which);
    // The end to watch: one byte per signal (its number), or what Post wrote.
    int ReadFd() const { return m_fds[0]; }
    // Writes `byte` (not a signal's number: 0 is free) to the pipe, from any thread.
    void Post(unsigned char byte);

  private:
    int m_fds[2] = {-1, -1};
    bool m_installed = false;
};

}  // namespace brivon::frontend
