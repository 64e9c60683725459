/*
 * Turns the argument list into a CliOptions, or into one sentence saying why it can't be used.
 * ParseCliOptions walks the arguments once: ReadOption stores options as they come, while the
 * other words are collected for ReadCommand, which runs after the walk, so options may stand
 * before or after the command. Checks on combinations of options come last. Everything is gathered
 * in a local copy that reaches the caller only on success, which is why WantsJson scans the raw
 * arguments on its own.
 */
#include "cli/CliOptions.h"

#include "cli/Charset.h"

namespace brivon::cli {
namespace {

// Accepts digits only, from 0 to 86400, and leaves `seconds` untouched on failure. The
// six-character limit keeps the sum at 999999 or less, so it can't overflow; it counts leading
// zeros too: "086400" passes, "0086400" doesn't.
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

// The names here must agree with the branches of ReadOption and with ValueName, whose last return
// serves whatever it doesn't name.
bool TakesValue(const std::string& name) {
    return name == "--simulate" || name == "--transcript" || name == "--wait" || name == "--device" ||
           name == "--replay";
}

// Must list the same words as ReadCommand; ParseCliOptions uses it to notice a command swallowed
// as an option's value.
bool IsCommandName(const std::string& word) {
    return word == "list" || word == "version" || word == "info" || word == "update";
}

// What an option's value is called in the help text.
const char* ValueName(const std::string& option) {
    if (option == "--simulate") return "DEVICE";
    if (option == "--transcript" || option == "--replay") return "FILE";
    if (option == "--device") return "PATH";
    return "SECONDS";
}

// Options that are flags, and the field each sets.
struct Flag {
    const char* name;
    bool CliOptions::*field;
};
constexpr Flag kFlags[] = {
    {"--yes", &CliOptions::yes},
    {"-y", &CliOptions::yes},
    {"--allow-older", &CliOptions::allowOlder},
    {"--allow-reinstall", &CliOptions::allowReinstall},
    {"--no-verify", &CliOptions::noVerify},
    {"--all", &CliOptions::all},
    {"--json", &CliOptions::json},
    {"--trace", &CliOptions::trace},
    {"--help", &CliOptions::help},
    {"-h", &CliOptions::help},
    {"--version", &CliOptions::version},
};

// Reads one option with its value into `parsed`. false with `error` when it is not one.
bool ReadOption(const std::string& name, const std::string& value, CliOptions& parsed, std::string& error,
                const Messages& say) {
    // Flags ignore `value`: ParseCliOptions has already refused one written as "--json=1".
    for (const Flag& flag : kFlags) {
        if (name == flag.name) {
            parsed.*flag.field = true;
            return true;
        }
    }
    if (name == "--simulate") {
        // Repeats add up in the order given; SetUpHid names a refused entry by its index in this
        // list.
        parsed.simulate.push_back(value);
    } else if (name == "--transcript" || name == "--replay") {
        if (value.empty()) {
            error = say(Msg::OptionNeedsFile, {name});
            return false;
        }
        std::string& file = name == "--replay" ? parsed.replay : parsed.transcript;
        // An empty string means "not given yet", which works because empty values are refused
        // above.
        if (!file.empty()) {
            error = say(Msg::OptionRepeated, {name, Outside(file), Outside(value)});
            return false;
        }
        file = value;
    } else if (name == "--device") {
        // An empty path would read as no --device at all, and the wait would then settle for any
        // gamepad.
        if (value.empty()) {
            error = say(Msg::OptionNeedsPath, {name});
            return false;
        }
        parsed.devicePath = value;
    } else if (name == "--wait") {
        if (!ParseSeconds(value, parsed.waitSeconds)) {
            error = say(Msg::BadWait, {Outside(value)});
            return false;
        }
    } else {
        error = say(Msg::UnknownOption, {Outside(name)});
        return false;
    }
    return true;
}

// The subcommand and its file from the words that are not options.
bool ReadCommand(const std::vector<std::string>& words, CliOptions& parsed, std::string& error,
                 const Messages& say) {
    if (words.empty()) {
        error = say(Msg::NoCommand);
        return false;
    }
    const std::string& command = words[0];
    // Counts the command word itself, so words[wanted] is the first surplus word: "list a b" is
    // refused naming a.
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
        error = say(Msg::UnknownCommand, {Outside(command)});
        return false;
    }
    if (words.size() < wanted) {
        error = say(Msg::CommandNeedsFile, {command});
        return false;
    }
    if (words.size() > wanted) {
        error = say(Msg::UnexpectedArgument, {Outside(words[wanted])});
        return false;
    }
    if (wanted == 2) {
        parsed.file = words[1];
    }
    return true;
}

}  // namespace

bool WantsJson(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg == "--") return false;
        if (arg == "--json") return true;
    }
    return false;
}

// Returns 1 on success; on 0, `error` holds the sentence and `options` is unchanged.
int ParseCliOptions(const std::vector<std::string>& args, CliOptions& options, std::string& error,
                    const Messages& say) {
    CliOptions parsed;
    std::vector<std::string> words;
    // An option written without its value takes the next word, which may be the command
    // ("--simulate list"). Should the command then be missing, that option is what was wrong.
    std::string optionWithoutValue;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as words, as does everything after "--".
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
        // Only long options split at the first "=", so "--device=a=b" gives a=b, while "-y=1"
        // stays whole and ends as an unknown option.
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const bool takesValue = TakesValue(name);
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size()) {
                error = say(Msg::OptionNeedsValue, {name, ValueName(name)});
                return 0;
            }
            // The next word is taken even when it starts with a dash: "--wait --yes" fails as a
            // bad number of seconds.
            value = args[++i];
            hasValue = true;
            if (IsCommandName(value)) {
                missingValue = say(Msg::OptionValueIsCommand, {name, ValueName(name), value});
                if (optionWithoutValue.empty()) optionWithoutValue = missingValue;
            }
        }
        if (!takesValue && hasValue) {
            error = say(Msg::OptionTakesNoValue, {name});
            return 0;
        }
        if (!ReadOption(name, value, parsed, error, say)) {
            // For "--wait list", the missing value explains more than a complaint that "list" is
            // no number.
            if (!missingValue.empty()) error = missingValue;
            return 0;
        }
    }
    // Help and version need no command, but a bad option anywhere in the arguments has already
    // failed above.
    if (parsed.help || parsed.version) {
        options = parsed;
        return 1;
    }
    // Has to precede ReadCommand, which would only report a missing or unknown command.
    // "--simulate list list" passes, since a command still follows.
    if (!optionWithoutValue.empty() && (words.empty() || !IsCommandName(words[0]))) {
        error = optionWithoutValue;
        return 0;
    }
    if (!ReadCommand(words, parsed, error, say)) {
        return 0;
    }
    if (parsed.all && parsed.command != Command::Update) {
        error = say(Msg::AllOnlyWithUpdate);
        return 0;
    }
    if (parsed.all && !parsed.devicePath.empty()) {
        error = say(Msg::AllWithDevice);
        return 0;
    }
    if (!parsed.replay.empty() && !parsed.simulate.empty()) {
        error = say(Msg::ReplayWithSimulate);
        return 0;
    }
    options = parsed;
    return 1;
}

}  // namespace brivon::cli
