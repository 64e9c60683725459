// The Windows cli test program's entry: the tests; or, started with --console-run, one run of the
// tool on a console of its own, its screen written to standard output and its status returned (a
// console run in another language); or with --hold-console a program that holds a console for the
// test to attach to (CliRunWin32.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CliRun.h"

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == brivon::win32::Utf8ToWide(brivon::test::kHoldConsoleOption)) {
        Sleep(INFINITE);
    }
    if (argc >= 4 && std::wstring(argv[1]) == brivon::win32::Utf8ToWide(brivon::test::kConsoleRunOption)) {
        std::vector<std::string> words;
        for (int i = 2; i < argc; ++i) words.push_back(brivon::win32::WideToUtf8(argv[i]));
        const std::string answer = words[0];
        const size_t settings = std::stoul(words[1]);
        const std::vector<std::string> env(words.begin() + 2,
                                           words.begin() + 2 + static_cast<long>(settings));
        const std::vector<std::string> args(words.begin() + 2 + static_cast<long>(settings), words.end());
        const brivon::test::TerminalRun run = brivon::test::RunOnConsole(args, answer, env);
        _setmode(_fileno(stdout), _O_BINARY);
        std::fwrite(run.screen.data(), 1, run.screen.size(), stdout);
        return run.status;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
