// The command line of brivon-update-cli: options and a subcommand with its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brivon::cli {

enum class Command { None, List, Version, Info, Update };

struct CliOptions {
    Command command = Command::None;
    std::string file;          // info and update
    bool yes = false;          // --yes: answer OK to the confirmation
    bool trace = false;        // --trace: trace lines on standard error
    bool help = false;         // --help
    bool version = false;      // --version
    bool simulate = false;     // --simulate DEVICE given
    std::string device;        // its DEVICE description
    std::string transcript;    // --transcript FILE; empty = none
    uint32_t waitSeconds = 0;  // --wait SECONDS: how long to wait for a gamepad to arrive
};

// The help text.
extern const char* const kUsage;

// Reads the arguments (without the program name). Options may stand before or after the
// subcommand, as "--opt value" or "--opt=value"; "--" ends the options. 1 = read; 0 = bad usage,
// with `error` saying what is wrong.
int ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error);

}  // namespace brivon::cli
