// brivon-update-cli: the firmware update for the gamepad from a terminal or a script.
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/CliCommands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    brivon::cli::ConsoleStreams streams;
    streams.inIsTerminal = ::isatty(STDIN_FILENO) == 1;
    streams.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return brivon::cli::RunCli(args, streams);
}
