#include "cli/CliCommands.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/ArrivalWatch.h"
#include "cli/CaptureReader.h"
#include "cli/CaptureWriter.h"
#include "cli/Charset.h"
#include "cli/CliOptions.h"
#include "cli/FileKind.h"
#include "cli/FirmwareInfo.h"
#include "cli/Interrupts.h"
#include "cli/JsonEvents.h"
#include "cli/PadCommands.h"
#include "cli/RealHidSystem.h"
#include "cli/ReplayHidSystem.h"
#include "cli/Terminal.h"
#include "cli/Transcript.h"
#include "cli/TranscriptReader.h"
#include "common/Trace.h"
#include "common/Version.h"
#include "devices/SupportedDevices.h"
#include "frontend/FrontEnd.h"
#include "sim/SimulatedGamepad.h"
#include "sim/VirtualClock.h"

namespace brivon::cli {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

CommandResult Usage(const std::string& reason) {
    return CommandResult{kExitUsage, "usage", reason};
}

CommandResult InfoCommand(Console& console, const std::string& path) {
    const Messages& say = console.Say();
    const FirmwareReport report = InspectFirmwareFile(path, say);
    if (!report.readable) {
        const std::string reason = say(Msg::FileError, {Outside(path), report.error});
        console.ErrorLine(reason);
        return Usage(reason);
    }
    if (console.Json()) {
        Json event = MakeEvent("file");
        event["path"] = path;
        event["length"] = report.length;
        event["sections"] = Json::array();
        for (const SectionInfo& s : report.sections) {
            Json section;
            section["offset"] = s.offset;
            section["version"] = VersionJson(s.header.VersionWord());
            section["start_address"] = s.header.startAddress;
            section["image_size"] = s.header.imageSize;
            section["chip_id"] = s.header.chipId;
            if (s.count > 1) section["count"] = s.count;
            event["sections"].push_back(section);
        }
        if (report.unlistedSections > 0) event["unlisted_sections"] = report.unlistedSections;
        event["problems"] = Json::array();
        for (const FileProblem& problem : report.problems)
            event["problems"].push_back(ProblemLine(problem, say));
        if (report.unlistedProblems > 0) event["unlisted_problems"] = report.unlistedProblems;
        console.Emit(event);
    }
    for (const std::string& line : FormatFirmwareReport(path, report, say)) {
        console.PrintLine(line);
    }
    if (!report.problems.empty()) {
        uint64_t problems = report.unlistedProblems;
        for (const FileProblem& problem : report.problems) problems += problem.count;
        return CommandResult{kExitFailed, "failed", say(Msg::InfoProblems, {std::to_string(problems)})};
    }
    return CommandResult{kExitDone, "done", say(Msg::InfoDone)};
}

// The HID system the options name, with what a replay or a transcript adds to it.
struct ToolHid {
    std::unique_ptr<IHidSystem> base;
    ReplayHidSystem* replay = nullptr;  // when the base is a replay
    FilePtr transcriptFile;
    std::unique_ptr<TranscriptHidSystem> transcript;
    IHidSystem* hid = nullptr;  // what the commands talk to
};

// The gamepads of the recording --replay names: a capture (told by its first bytes, whatever its
// name) or a transcript. What of a capture was not used is said.
std::optional<std::vector<RecordedDevice>> ReadRecording(const CliOptions& options, Console& console,
                                                         TranscriptProblem& problem) {
    if (!capture::IsCaptureFile(options.replay)) return ReadTranscriptFile(options.replay, problem);
    const Messages& say = console.Say();
    CaptureRequest request;
    request.device = capture::ParseBusAddress(options.devicePath);
    if (request.device) request.devicePath = options.devicePath;
    std::vector<CaptureNote> notes;
    std::optional<std::vector<RecordedDevice>> devices =
        ReadCaptureFile(options.replay, request, problem, notes);
    for (const CaptureNote& note : notes) {
        console.ErrorLine(
            say(Msg::FileError, {"--replay " + Outside(options.replay), say(note.what, note.args)}));
    }
    return devices;
}

// The writer of the --transcript FILE: a capture when its name ends in .pcapng or .pcap, else JSON
// lines.
std::unique_ptr<TranscriptWriter> TranscriptWriterFor(const CliOptions& options, std::FILE* file,
                                                      IClock& clock, uint64_t startUs) {
    const std::optional<CaptureFileFormat> format = CaptureFormatOfName(options.transcript);
    if (!format) return MakeJsonLinesTranscript(file, options.all);
    // Its frames are dated from the wall time the tool started at; on the virtual clock from 1970.
    uint64_t epochUs = 0;
    if (&clock == &SystemClock()) {
        const auto wall = std::chrono::system_clock::now().time_since_epoch();
        epochUs = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()) -
                  (clock.NowUs() - startUs);
    }
    return MakeCaptureTranscript(file, *format, epochUs, std::string("brivon-update-cli ") + kProgramVersion);
}

// Why a --simulate description was refused, in the user's language; the user's own words in it
// marked as such.
std::string DescriptionReason(const Messages& say, const sim::DescriptionError& error) {
    using Kind = sim::DescriptionError::Kind;
    std::string families;
    for (size_t i = 0; i < error.families.size(); ++i) {
        const std::string name = error.families[i];
        if (i == 0) {
            families = name;
        } else if (i + 1 == error.families.size()) {
            families = say(Msg::SimListLast, {families, name});
        } else {
            families += say(Msg::SimListSeparator) + name;
        }
    }
    const std::string key = Outside(error.key);
    switch (error.kind) {
        case Kind::NoFamily:
            return say(Msg::SimNoFamily, {families});
        case Kind::UnknownFamily:
            return say(Msg::SimUnknownFamily, {Outside(error.family), families});
        case Kind::EmptySetting:
            return say(Msg::SimEmptySetting);
        case Kind::UnknownSetting:
            return say(Msg::SimUnknownSetting, {key});
        case Kind::NotOfFamily:
            return say(Msg::SimNotOfFamily, {key, error.family});
        case Kind::GivenTwice:
            return say(Msg::SimGivenTwice, {key});
        case Kind::TakesNoValue:
            return say(Msg::SimTakesNoValue, {key});
        case Kind::NeedsValue:
            return say(Msg::SimNeedsValue, {key});
        case Kind::BadNumber:
            return say(Msg::SimBadNumber,
                       {Outside(error.item), std::to_string(error.min), std::to_string(error.max)});
    }
    return Outside(sim::DescribeDescriptionError(error));
}

// Builds it. Nothing, with the result to end with, when the options cannot be carried out.
std::optional<CommandResult> SetUpHid(const CliOptions& options, Console& console, IClock& clock,
                                      uint64_t startUs, ToolHid& tool) {
    const Messages& say = console.Say();
    std::string error;
    if (!options.simulate.empty()) {
        size_t refused = 0;
        sim::DescriptionError why;
        tool.base = frontend::MakeSimulatedHidSystem(options.simulate, clock, why, refused);
        if (tool.base == nullptr) {
            const std::string reason =
                say(Msg::BadSimulate, {Outside(options.simulate[refused]), DescriptionReason(say, why)});
            console.ErrorLine(reason);
            return Usage(reason);
        }
    } else if (!options.replay.empty()) {
        TranscriptProblem problem;
        std::optional<std::vector<RecordedDevice>> devices = ReadRecording(options, console, problem);
        if (!devices) {
            const std::string what =
                problem.error != 0 ? say.SystemReason(problem.error) : say(problem.what, problem.args);
            const std::string reason =
                problem.line == 0
                    ? say(Msg::FileError, {"--replay " + Outside(options.replay), what})
                    : say(Msg::ReplayBadLine, {Outside(options.replay), std::to_string(problem.line), what});
            console.ErrorLine(reason);
            return Usage(reason);
        }
        auto replay =
            std::make_unique<ReplayHidSystem>(std::move(*devices), options.replay, clock, say,
                                              [&console](const std::string& m) { console.ErrorLine(m); });
        tool.replay = replay.get();
        tool.base = std::move(replay);
    } else {
        tool.base = MakeRealHidSystem();
        if (tool.base == nullptr) {
            console.ErrorLine(say(Msg::NoBackend));
            return CommandResult{kExitNoDevice, "no-device", say(Msg::NoBackend)};
        }
    }
    tool.hid = tool.base.get();
    if (!options.transcript.empty()) {
        errno = 0;
        std::optional<Msg> refusal;
        tool.transcriptFile.reset(OpenTranscriptOutput(options.transcript, refusal));
        if (tool.transcriptFile == nullptr) {
            const std::string why = refusal ? say(Msg::TranscriptWhere, {say(*refusal)})
                                            : say.SystemReason(errno != 0 ? errno : EIO);
            const std::string reason =
                say(Msg::FileError, {"--transcript " + Outside(options.transcript), why});
            console.ErrorLine(reason);
            return Usage(reason);
        }
        tool.transcript = std::make_unique<TranscriptHidSystem>(
            *tool.hid, TranscriptWriterFor(options, tool.transcriptFile.get(), clock, startUs), clock,
            startUs);
        tool.hid = tool.transcript.get();
    }
    return std::nullopt;
}

// The transcript is written over whatever file it names: it must not be one the run reads (the
// firmware file, the recording replayed), whatever link or other name leads to it. The sentence
// that refuses it, or nothing.
std::optional<std::string> TranscriptClash(const CliOptions& options, const Messages& say) {
    if (options.transcript.empty()) return std::nullopt;
    for (const std::string* input : {&options.file, &options.replay}) {
        // A transcript not there yet is no other file.
        if (!input->empty() && SameFile(options.transcript, *input)) {
            return say(Msg::TranscriptIsInput, {Outside(options.transcript), Outside(*input)});
        }
    }
    return std::nullopt;
}

// A gamepad that can be opened is there: the one at `path`, or any when no path is given.
bool Openable(IHidSystem& hid, const std::string& path) {
    for (const FoundDevice& dev : SupportedDevices().Scan(hid)) {
        if (dev.openable && (path.empty() || dev.path == path)) return true;
    }
    return false;
}

// --wait: looks at the devices whenever the watch says one may have arrived, until the gamepad
// asked for (--device), or any that can be opened, is there or the time is up.
void WaitForDevice(IHidSystem& hid, IClock& clock, IArrivalWatch& watch, uint32_t seconds,
                   const std::string& path) {
    Trace("waiting up to %u s for a gamepad to arrive\n", seconds);
    const uint64_t deadline = clock.NowUs() + static_cast<uint64_t>(seconds) * 1'000'000;
    while (!Openable(hid, path) && clock.NowUs() < deadline) {
        watch.WaitForChange(deadline);
    }
}

std::unique_ptr<IArrivalWatch> ArrivalWatchFor(const CliOptions& options, IHidSystem& hid, IClock& clock) {
    if (!options.simulate.empty()) return MakeNoticeWatch(hid, clock);
    if (options.replay.empty()) {
        if (std::unique_ptr<IArrivalWatch> system = MakeSystemWatch(hid, clock)) return system;
    }
    return MakePollingWatch(clock);
}

// The command the options name, once the HID system is there.
CommandResult RunPadCommand(const CliOptions& options, Console& console, IClock& clock, const ToolHid& tool,
                            const std::string& firmwarePath, const FirmwareReport& firmware) {
    IHidSystem& hid = *tool.hid;
    if (options.waitSeconds > 0) {
        const std::unique_ptr<IArrivalWatch> watch = ArrivalWatchFor(options, hid, clock);
        WaitForDevice(hid, clock, *watch, options.waitSeconds, options.devicePath);
    }
    PadContext ctx{console, hid, clock, options, tool.replay, &firmware};
    switch (options.command) {
        case Command::List:
            return ListCommand(ctx);
        case Command::Version:
            return VersionCommand(ctx);
        case Command::Update:
            return options.all ? UpdateAllCommand(ctx, firmwarePath) : UpdateCommand(ctx, firmwarePath);
        default:
            return Usage(console.Say()(Msg::NoCommand));
    }
}

// The last line (with --json, the result). From here on the tool ends with the status it gives:
// an interrupting signal that comes while it is written, or after, no longer changes it.
int Finish(Console& console, const CommandResult& result) {
    IgnoreEndSignals();
    EmitResult(console, result);
    return result.exit;
}

// --help and --version: text, or with --json their events and the result.
int HelpOrVersion(const CliOptions& options, const ConsoleStreams& streams, const Messages& say) {
    Console console(streams, say, SystemClock(), options.json);
    const char* backend = RealHidBackendName();
    const std::string versionLine =
        say(Msg::VersionLine, {kProgramVersion, backend != nullptr ? backend : say(Msg::BackendNone)});
    if (!options.json) {
        if (options.help) {
            errno = 0;
            if (!WriteText(streams.out, ToOutputCharset(say.Help())) && streams.outError != nullptr &&
                *streams.outError == 0) {
                *streams.outError = errno != 0 ? errno : EIO;
            }
        } else {
            console.PrintLine(versionLine);
        }
        return kExitDone;
    }
    if (options.help) {
        Json event = MakeEvent("help");
        event["text"] = say.Help();
        console.Emit(event);
        return Finish(console, CommandResult{kExitDone, "done", say(Msg::HelpDone)});
    }
    Json event = MakeEvent("program");
    event["name"] = "brivon-update-cli";
    event["version"] = kProgramVersion;
    event["hid_backend"] = backend != nullptr ? Json(backend) : Json(nullptr);
    console.Emit(event);
    return Finish(console, CommandResult{kExitDone, "done", versionLine});
}

// The tool but for the check of its standard output.
int RunTool(const std::vector<std::string>& args, const ConsoleStreams& streams, const Messages& say) {
    CliOptions options;
    std::string error;
    if (ParseCliOptions(args, options, error, say) == 0) {
        WriteText(streams.err, "brivon-update-cli: " + ToOutputCharset(say(Msg::TryHelp, {error})) + "\n");
        Console console(streams, say, SystemClock(), WantsJson(args));
        return Finish(console, Usage(error));
    }
    if (options.help || options.version) {
        return HelpOrVersion(options, streams, say);
    }

    // The clock: the machine's, or for simulated and replayed gamepads on request a virtual one.
    sim::VirtualClock virtualClock;
    IClock* clock = &SystemClock();
    const bool standIn = !options.simulate.empty() || !options.replay.empty();
    if (standIn && frontend::EnvIsOne(kVirtualClockVariable)) {
        clock = &virtualClock;
    }
    const uint64_t startUs = clock->NowUs();

    Console console(streams, say, *clock, options.json);
    if (options.trace) {
        SetTraceSink(&console);
    }
    struct TraceOff {
        ~TraceOff() { SetTraceSink(nullptr); }
    } traceOff;

    if (options.command == Command::Info) {
        return Finish(console, InfoCommand(console, options.file));
    }

    FirmwareReport firmware;
    if (options.command == Command::Update) {
        // The file is read before any gamepad is touched: a typo ends here, with status 2. It is
        // read once: the section choice, the image every pad gets and the account of a refused
        // file take it as read here.
        firmware = InspectFirmwareFile(options.file, say);
        if (!firmware.readable) {
            const std::string reason = say(Msg::FileError, {Outside(options.file), firmware.error});
            console.ErrorLine(reason);
            return Finish(console, Usage(reason));
        }
    }
    if (const std::optional<std::string> clash = TranscriptClash(options, say)) {
        console.ErrorLine(*clash);
        return Finish(console, Usage(*clash));
    }
    // The file as given: the current directory does not change, and a relative path keeps
    // working where an absolute one may be longer than the system takes.
    const std::string& firmwarePath = options.file;

    ToolHid tool;
    if (const std::optional<CommandResult> failed = SetUpHid(options, console, *clock, startUs, tool)) {
        return Finish(console, *failed);
    }
    CommandResult result = RunPadCommand(options, console, *clock, tool, firmwarePath, firmware);

    // A transcript is a record to rely on: one that lacks lines is said to, and fails the run.
    if (tool.transcript != nullptr) {
        int written = tool.transcript->WriteError();
        errno = 0;
        if (std::fclose(tool.transcriptFile.release()) != 0 && written == 0)
            written = errno != 0 ? errno : EIO;
        if (written != 0) {
            console.ErrorLine(say(Msg::TranscriptIncomplete, {say.SystemReason(written)}));
            if (result.exit == kExitDone) result.exit = kExitFailed;
        }
    }

    // A replay passes only when the tool wrote exactly the recorded reports.
    std::vector<std::string> differences;
    if (tool.replay != nullptr && !tool.replay->Matched(differences)) {
        for (const std::string& line : differences) console.ErrorLine(line);
        if (result.exit == kExitDone) {
            result = CommandResult{kExitFailed, "failed", say(Msg::ReplayDiffers, {Outside(options.replay)})};
        }
    }
    return Finish(console, result);
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const ConsoleStreams& streams) {
    const Messages say = Messages::FromLocale();
    ConsoleStreams checked = streams;
    int outError = 0;
    checked.outError = &outError;
    int status = RunTool(args, checked, say);
    // As the standard tools do: output that did not reach its place fails the run, said where
    // diagnostics go (when that still works).
    errno = 0;
    if (std::fflush(streams.out) != 0 || std::ferror(streams.out) != 0 || outError != 0) {
        const int error = outError != 0 ? outError : (errno != 0 ? errno : EIO);
        WriteText(streams.err, "brivon-update-cli: " +
                                   ToOutputCharset(say(Msg::OutputIncomplete, {say.SystemReason(error)})) +
                                   "\n");
        if (status == kExitDone) status = kExitFailed;
    }
    return status;
}

}  // namespace brivon::cli
