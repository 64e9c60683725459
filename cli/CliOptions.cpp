#include "cli/CliOptions.h"

namespace brivon::cli {

const char* const kUsage =
    "Usage: brivon-update-cli [options] COMMAND\n"
    "\n"
    "Puts new firmware on a Brivon gamepad in boot mode (hold L+R+START while switching it on).\n"
    "\n"
    "Commands:\n"
    "  list          one line per supported gamepad found: path, vid:pid, flash or packet\n"
    "  version       the gamepad's firmware version, as the dialog's title shows it\n"
    "  info FILE     the sections of a firmware file (*.dat), and any problem with them\n"
    "  update FILE   update the gamepad with FILE\n"
    "\n"
    "Options:\n"
    "  --yes                answer OK to the confirmation (without it the confirmation is asked\n"
    "                       on the terminal; with no terminal the update is declined)\n"
    "  --simulate DEVICE    use a simulated gamepad instead of the HID devices, e.g.\n"
    "                       flash,chip=0x3009,version=300 or packet,family=1,type=1,version=137\n"
    "  --transcript FILE    write every report exchanged with the gamepad to FILE (JSON lines)\n"
    "  --trace              write the trace lines to standard error\n"
    "  --wait SECONDS       wait up to SECONDS for a gamepad to arrive [0]\n"
    "  -h, --help           show this help\n"
    "  --version            show the program version and the HID backend it was built with\n"
    "\n"
    "DEVICE: FAMILY[,SETTING]...; numbers decimal or 0x-hexadecimal.\n"
    "  flash,chip=N,version=N                              vid 0x3A7E, pid 0x3208\n"
    "  packet,family=N,variant=N,type=N,version=N          vid 0x3A7E, pid 0x5750\n"
    "  either: silent, silent-after=N, unplug-after=N, latency-us=N, present-after-ms=N, denied\n"
    "  packet only: fail-after=N (the N-th data request is answered with failure 0x15)\n"
    "  flash only: erase-ms=N (an erase takes N ms), chip-id-silent, late-answer=N (the answer to\n"
    "    the N-th write comes after the tool stopped waiting), drop-write=N (the N-th write is\n"
    "    lost), read-protected (answers no read but of the version word)\n"
    "\n"
    "Exit status: 0 done; 1 the update failed, was refused or was declined (info: the file has\n"
    "problems); 2 bad usage or an unreadable file; 3 no supported gamepad.\n";

namespace {

bool ParseSeconds(const std::string& text, uint32_t& seconds) {
    if (text.empty() || text.size() > 6) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value > 86400) return false;  // a day is more than anyone waits for a cable
    seconds = value;
    return true;
}

bool IsCommandName(const std::string& word) {
    return word == "list" || word == "version" || word == "info" || word == "update";
}

// What an option's value is called in the help text.
const char* ValueName(const std::string& option) {
    if (option == "--simulate") return "DEVICE";
    if (option == "--transcript") return "FILE";
    return "SECONDS";
}

}  // namespace

int ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error) {
    CliOptions parsed;
    std::vector<std::string> words;
    // An option written without its value takes the next word, which may be the command
    // ("--simulate list"). Should the command then be missing, that option is what was wrong.
    std::string optionWithoutValue;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        std::string missingValue;  // set when the value taken is a command word
        bool hasValue = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const bool takesValue = name == "--simulate" || name == "--transcript" || name == "--wait";
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a " + ValueName(name) + " value";
                return 0;
            }
            value = args[++i];
            hasValue = true;
            if (IsCommandName(value)) {
                missingValue = name + " needs a " + ValueName(name) + " value ('" + value + "' is a command)";
                if (optionWithoutValue.empty()) optionWithoutValue = missingValue;
            }
        }
        if (!takesValue && hasValue) {
            error = name + " takes no value";
            return 0;
        }
        if (name == "--yes" || name == "-y") {
            parsed.yes = true;
        } else if (name == "--trace") {
            parsed.trace = true;
        } else if (name == "--help" || name == "-h") {
            parsed.help = true;
        } else if (name == "--version") {
            parsed.version = true;
        } else if (name == "--simulate") {
            parsed.simulate = true;
            parsed.device = value;
        } else if (name == "--transcript") {
            if (value.empty()) {
                error = "--transcript needs a file name";
                return 0;
            }
            parsed.transcript = value;
        } else if (name == "--wait") {
            if (!ParseSeconds(value, parsed.waitSeconds)) {
                error = !missingValue.empty()
                            ? missingValue
                            : "--wait " + value + ": expected whole seconds from 0 to 86400";
                return 0;
            }
        } else {
            error = "unknown option " + name;
            return 0;
        }
    }
    if (parsed.help || parsed.version) {
        options = parsed;
        return 1;
    }
    if (!optionWithoutValue.empty() && (words.empty() || !IsCommandName(words[0]))) {
        error = optionWithoutValue;
        return 0;
    }
    if (words.empty()) {
        error = "no command given (list, version, info FILE or update FILE)";
        return 0;
    }
    const std::string& command = words[0];
    size_t wanted = 1;
    if (command == "list") {
        parsed.command = Command::List;
    } else if (command == "version") {
        parsed.command = Command::Version;
    } else if (command == "info") {
        parsed.command = Command::Info;
        wanted = 2;
    } else if (command == "update") {
        parsed.command = Command::Update;
        wanted = 2;
    } else {
        error = "unknown command '" + command + "' (list, version, info FILE or update FILE)";
        return 0;
    }
    if (words.size() < wanted) {
        error = command + " needs a firmware file: " + command + " FILE";
        return 0;
    }
    if (words.size() > wanted) {
        error = "unexpected argument '" + words[wanted] + "'";
        return 0;
    }
    if (wanted == 2) {
        parsed.file = words[1];
    }
    options = parsed;
    return 1;
}

}  // namespace brivon::cli
