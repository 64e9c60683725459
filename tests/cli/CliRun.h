// Running the built brivon-update-cli as a user runs it: in a process of its own with a clean
// environment, against simulated or replayed gamepads on the virtual clock (the documented
// BRIVON_SIM_VIRTUAL_CLOCK aid, so no case waits in real time), with its output and exit status
// kept, or on a terminal that answers its question. A run that does not end in time fails the
// test instead of hanging the suite. The same tests run the Linux tool and, under wine, the
// Windows one: CliRunPosix.h starts it with posix_spawn on a pseudo-terminal, CliRunWin32.h with
// CreateProcessW on a pseudo console.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ProgramRun.h"
#include "support/TempDir.h"
#include "support/TextFiles.h"

namespace brivon::test {

inline constexpr const char* kCli = BRIVON_CLI_PATH;
inline constexpr auto kRunLimit = std::chrono::seconds(60);

// ---- on a terminal ----

struct TerminalRun {
    int status = -1;
    std::string screen;  // everything the terminal received
};

}  // namespace brivon::test

#ifdef _WIN32
#include "CliRunWin32.h"
#else
#include "CliRunPosix.h"
#endif

namespace brivon::test {

// ---- checks ----

// The English words left in `text` once what may stay English in a Chinese run is taken out: the
// `kept` parts (paths, commands), option names, the product's and the maker's names, and the units,
// marks and technical terms the product itself shows. Words are runs of two or more ASCII letters.
inline std::vector<std::string> EnglishWords(std::string text, std::vector<std::string> kept) {
    const std::vector<std::string> always = {"brivon-update-cli",
                                             "Brivon Update",
                                             "Brivon",
                                             "GamePad",
                                             "L+R+START",
                                             "BOOT",
                                             "USB",
                                             "HID",
                                             "JSON",
                                             "KiB",
                                             "beta",
                                             "[y/N]"};
    kept.insert(kept.begin(), always.begin(), always.end());
    for (const std::string& part : kept) {
        for (size_t at; !part.empty() && (at = text.find(part)) != std::string::npos;)
            text.erase(at, part.size());
    }
    std::vector<std::string> words;
    std::string word;
    bool option = false;  // within --an-option-name
    for (size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ' ';
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') option = true;
        if (letter) {
            word.push_back(c);
            continue;
        }
        if (word.size() >= 2 && !option) words.push_back(word);
        word.clear();
        if (c != '-' && !letter) option = false;
    }
    return words;
}

}  // namespace brivon::test
