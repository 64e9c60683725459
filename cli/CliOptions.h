// The command line of brivon-update-cli: options and a subcommand with its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Messages.h"

namespace brivon::cli {

enum class Command { None, List, Version, Info, Update };

struct CliOptions {
    Command command = Command::None;
    std::string file;                   // info and update
    bool yes = false;                   // --yes: answer OK to the confirmation
    bool allowOlder = false;            // --allow-older: --yes also confirms a downgrade
    bool allowReinstall = false;        // --allow-reinstall: --yes also confirms the same version
    bool noVerify = false;              // --no-verify: a flash update does not read its image back
    bool all = false;                   // --all: update every supported gamepad present
    bool json = false;                  // --json: JSON lines on standard output
    bool trace = false;                 // --trace: trace lines on standard error
    bool help = false;                  // --help
    bool version = false;               // --version
    std::vector<std::string> simulate;  // each --simulate DEVICE, in order
    std::string devicePath;             // --device PATH; empty = the first gamepad found
    std::string replay;                 // --replay FILE; empty = none
    std::string transcript;             // --transcript FILE; empty = none
    uint32_t waitSeconds = 0;           // --wait SECONDS: how long to wait for a gamepad to arrive
};

// Whether the arguments ask for JSON output, before they are read as a whole: a run with bad
// usage still ends with a JSON result then.
bool WantsJson(const std::vector<std::string>& args);

// Reads the arguments (without the program name). Options may stand before or after the
// subcommand, as "--opt value" or "--opt=value"; "--" ends the options. 1 = read; 0 = bad usage,
// with `error` saying what is wrong in the language of `say`.
int ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error,
                    const Messages& say);

}  // namespace brivon::cli
