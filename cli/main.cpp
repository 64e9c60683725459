// brivon-update-cli: the firmware update for the gamepad from a terminal or a script.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "cli/CliCommands.h"

int main(int argc, char** argv) {
    // A closed descriptor 0, 1 or 2 would be handed to the next file opened (the transcript),
    // and the tool's messages written into that file: each gets /dev/null instead.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF &&
            ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) {
            return brivon::cli::kExitUsage;
        }
    }
    // An output that goes away (update | head) must not end an update half-way: writes to it fail
    // and are counted where they happen (the exit status says so).
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    brivon::cli::ConsoleStreams streams;
    streams.inIsTerminal = ::isatty(STDIN_FILENO) == 1;
    streams.outIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return brivon::cli::RunCli(args, streams);
}
