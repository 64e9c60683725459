// brivon-update-cli.exe: the firmware update for the gamepad from a console or a script on
// Windows. The same tool as on Linux; what the system gives differently is translated here and
// in the cli/*Win32.cpp ports.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliCommands.h"
#include "cli/Interrupts.h"
#include "cli/Terminal.h"
#include "platform/windows/Utf.h"
#include "platform/windows/Win32.h"

namespace {

// A standard stream without a handle (a program started without a console, or with one of them
// closed) has NUL in its place: the tool's writes then succeed as on Linux, where such a descriptor
// gets /dev/null, and are not taken for output lost.
std::FILE* UsableStream(std::FILE* stream, const wchar_t* mode) {
    const int fd = _fileno(stream);
    const intptr_t handle = fd >= 0 ? _get_osfhandle(fd) : -1;
    if (handle != -1 && handle != 0 && handle != -2) {
        // Bytes as they are: the same line ends as on Linux (a transcript is the same file on both
        // systems, and JSON lines end in "\n"); a console gets its text as UTF-16 anyway.
        _setmode(fd, _O_BINARY);
        return stream;
    }
    std::FILE* nul = _wfopen(L"NUL", mode);
    return nul != nullptr ? nul : stream;
}

}  // namespace

// The arguments come as UTF-16, so that a path with characters of any script reaches the tool
// whole (the ANSI code page has room for few); the tool works in UTF-8 and the ports open files
// by wide path.
int wmain(int argc, wchar_t** argv) {
    brivon::cli::PrepareInterrupts();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(brivon::win32::WideToUtf8(argv[i]));
    brivon::cli::ConsoleStreams streams;
    streams.in = UsableStream(stdin, L"rb");
    streams.out = UsableStream(stdout, L"wb");
    streams.err = UsableStream(stderr, L"wb");
    streams.inIsTerminal = brivon::cli::IsTerminal(streams.in);
    streams.outIsTerminal = brivon::cli::IsTerminal(streams.out);
    streams.errIsTerminal = brivon::cli::IsTerminal(streams.err);
    return brivon::cli::RunCli(args, streams);
}
