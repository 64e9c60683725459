#include "cli/CliCommands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/VersionTexts.h"
#include "cli/CliOptions.h"
#include "cli/FirmwareInfo.h"
#include "cli/RealHidSystem.h"
#include "common/Trace.h"
#include "common/Version.h"
#include "common/VersionWord.h"
#include "frontend/FrontEnd.h"
#include "frontend/TranscriptHidSystem.h"
#include "hid/Hid.h"
#include "ports/UiLanguage.h"
#include "sim/VirtualClock.h"
#include "update/UpdateEngine.h"

namespace brivon::cli {
namespace {

constexpr const char* kNoGamepad =
    "no supported gamepad found: start it in boot mode (hold L+R+START while switching it on) and connect it "
    "by USB";

// How often the tool looks for a gamepad while it waits for one to arrive.
constexpr uint32_t kWaitPollMs = 100;

bool AnyOpenable(const std::vector<FoundDevice>& devices) {
    for (const FoundDevice& dev : devices) {
        if (dev.openable) return true;
    }
    return false;
}

std::string PermissionFix(const FoundDevice& dev) {
    return FormatString(
        "the gamepad %s (%04x:%04x) was found but cannot be opened: %s. Give your user access with the udev "
        "rule: sudo install -m 644 data/70-brivon-update.rules /etc/udev/rules.d/ && sudo udevadm control "
        "--reload, then plug the gamepad in again (see docs/linux-desktop.md)",
        dev.path.c_str(), dev.vendorId, dev.productId, dev.reason.c_str());
}

// The message for "nothing to talk to": a gamepad that cannot be opened is named with its fix.
int NoDevice(ConsoleReporter& console, IHidSystem& hid) {
    bool named = false;
    for (const FoundDevice& dev : ScanSupportedDevices(hid)) {
        if (!dev.openable) {
            console.ErrorLine(PermissionFix(dev));
            named = true;
        }
    }
    if (!named) {
        console.ErrorLine(kNoGamepad);
    }
    return kExitNoDevice;
}

// --wait: looks for a gamepad that can be opened until one is there or the time is up.
void WaitForDevice(IHidSystem& hid, IClock& clock, uint32_t seconds) {
    const uint64_t deadline = clock.NowUs() + static_cast<uint64_t>(seconds) * 1'000'000;
    while (!AnyOpenable(ScanSupportedDevices(hid)) && clock.NowUs() < deadline) {
        clock.SleepMs(kWaitPollMs);
    }
}

int ListCommand(ConsoleReporter& console, IHidSystem& hid) {
    const std::vector<FoundDevice> devices = ScanSupportedDevices(hid);
    for (const FoundDevice& dev : devices) {
        std::string line = FormatString("%s %04x:%04x %s", dev.path.c_str(), dev.vendorId, dev.productId,
                                        FamilyName(dev.family));
        if (!dev.openable) {
            line += " (cannot be opened: " + dev.reason + ")";
        }
        console.PrintLine(line);
    }
    for (const FoundDevice& dev : devices) {
        if (!dev.openable) console.ErrorLine(PermissionFix(dev));
    }
    if (devices.empty()) {
        console.ErrorLine(kNoGamepad);
    }
    return AnyOpenable(devices) ? kExitDone : kExitNoDevice;
}

int InfoCommand(ConsoleReporter& console, const std::string& path) {
    const FirmwareReport report = InspectFirmwareFile(path);
    if (!report.readable) {
        console.ErrorLine(path + ": " + report.error);
        return kExitUsage;
    }
    for (const std::string& line : FormatFirmwareReport(path, report)) {
        console.PrintLine(line);
    }
    return report.problems.empty() ? kExitDone : kExitFailed;
}

// Finds the gamepad and reads its version, as the dialog does when it opens. False: none found.
bool FindGamepad(CUpdateEngine& engine) {
    engine.SetDeviceVersion(kVersionNotRead);
    if (engine.DetectDevice() == 0) {
        return false;
    }
    engine.QueryDeviceVersion();
    engine.ResetUpdateState();
    return true;
}

int VersionCommand(ConsoleReporter& console, CUpdateEngine& engine, IHidSystem& hid) {
    if (!FindGamepad(engine)) {
        return NoDevice(console, hid);
    }
    const uint32_t word = engine.DeviceVersion();
    if (word == kVersionNotRead) {
        console.ErrorLine("the gamepad " + engine.Device().path + " did not report its firmware version");
        return kExitFailed;
    }
    if (word != kNoValidFirmware) {
        console.PrintLine(DeviceVersionTitle(console.Text(TXT_TITLE), word));
    }
    // 0xFFFFFFFF: the instructions were printed as the version was read.
    return kExitDone;
}

// Why an update was refused, when no message said it.
std::string RefusalText(const UpdateOutcome& outcome, const std::string& path) {
    switch (outcome.refusal) {
        case RefusalReason::NoSectionForChip:
            return FormatString("%s has no section for the gamepad's chip 0x%04x", path.c_str(),
                                outcome.chipId);
        case RefusalReason::BelowMinimumVersion:
            return FormatString(
                "%s holds firmware %s%s, older than this gamepad accepts (at least %s, a release "
                "if exactly that)",
                path.c_str(), VersionFigure(outcome.header.version).c_str(),
                outcome.header.beta != 0
                    ? FormatString(" beta%u", static_cast<unsigned>(outcome.header.beta)).c_str()
                    : "",
                VersionFigure(outcome.minimumVersion).c_str());
        default:
            return path + " cannot be used for this gamepad";
    }
}

int UpdateCommand(ConsoleReporter& console, CUpdateEngine& engine, IHidSystem& hid, const std::string& path) {
    console.SetFirmwareFile(path);
    if (!FindGamepad(engine)) {
        return NoDevice(console, hid);
    }
    const uint32_t word = engine.DeviceVersion();
    if (word != kVersionNotRead && word != kNoValidFirmware) {
        console.PrintLine(DeviceVersionTitle(console.Text(TXT_TITLE), word));
    }
    if (!engine.OpenChannel()) {
        console.ErrorLine("the gamepad " + engine.Device().path + " cannot be opened for the update");
        return kExitNoDevice;
    }
    if (!engine.StartUpdate()) {
        console.PrintLine(ConsoleText(console.Text(TXT_UPDATE_FAILED)));
        return kExitFailed;
    }
    engine.WaitForWorker();

    const std::optional<UpdateOutcome> outcome = engine.LastOutcome();
    if (!outcome) {
        return kExitFailed;
    }
    switch (outcome->kind) {
        case OutcomeKind::Upgraded:
            return kExitDone;
        case OutcomeKind::Declined:
            if (console.ConfirmationShown() && !console.ConfirmationAccepted()) {
                console.ErrorLine("update declined: nothing was written to the gamepad");
            }
            return kExitFailed;
        case OutcomeKind::Refused:
            if (!outcome->told) {
                console.ErrorLine("update refused: " + RefusalText(*outcome, path));
            }
            return kExitFailed;
        case OutcomeKind::Failed:
            // The dialog ends some failures without a word (a flash update that stops after the
            // confirmation); a terminal user is always told.
            if (!outcome->told) {
                console.PrintLine(ConsoleText(console.Text(TXT_UPDATE_FAILED)));
            }
            return kExitFailed;
    }
    return kExitFailed;
}

}  // namespace

int RunCli(const std::vector<std::string>& args, const ConsoleStreams& streams) {
    CliOptions options;
    std::string error;
    if (ParseCliOptions(args, options, error) == 0) {
        std::fprintf(streams.err, "brivon-update-cli: %s\nTry 'brivon-update-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(kUsage, streams.out);
        return kExitDone;
    }
    if (options.version) {
        std::fprintf(streams.out, "brivon-update-cli %s (HID backend: %s)\n", kProgramVersion,
                     RealHidBackendName());
        return kExitDone;
    }

    LocaleUiLanguage language;
    ConsoleReporter console(streams, options.yes, language);
    if (options.trace) {
        SetTraceSink(&console);
    }
    struct TraceOff {
        ~TraceOff() { SetTraceSink(nullptr); }
    } traceOff;

    if (options.command == Command::Info) {
        return InfoCommand(console, options.file);
    }

    std::string firmwarePath;
    if (options.command == Command::Update) {
        // The file is checked before any gamepad is touched: a typo ends here, with status 2.
        const FirmwareReport report = InspectFirmwareFile(options.file);
        if (!report.readable) {
            console.ErrorLine(options.file + ": " + report.error);
            return kExitUsage;
        }
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(options.file, ec);
        firmwarePath = ec ? options.file : absolute.string();
    }

    // The clock: the machine's, or for a simulated gamepad on request a virtual one.
    sim::VirtualClock virtualClock;
    IClock* clock = &SystemClock();
    const char* virtualSetting = std::getenv(kVirtualClockVariable);
    if (options.simulate && virtualSetting != nullptr && std::strcmp(virtualSetting, "1") == 0) {
        clock = &virtualClock;
    }

    // The HID system: a simulated gamepad, or the machine's devices.
    std::unique_ptr<IHidSystem> system;
    if (options.simulate) {
        system = frontend::MakeSimulatedHidSystem(options.device, *clock, error);
        if (system == nullptr) {
            console.ErrorLine("--simulate " + options.device + ": " + error);
            return kExitUsage;
        }
    } else {
        system = MakeRealHidSystem();
        if (system == nullptr) {
            console.ErrorLine(
                "this build has no HID backend; only a simulated gamepad (--simulate) can be used");
            return kExitNoDevice;
        }
    }
    IHidSystem* hid = system.get();

    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f != nullptr) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, FileCloser> transcriptFile;
    std::unique_ptr<frontend::TranscriptHidSystem> transcript;
    if (!options.transcript.empty()) {
        errno = 0;
        transcriptFile.reset(std::fopen(options.transcript.c_str(), "w"));
        if (transcriptFile == nullptr) {
            console.ErrorLine("--transcript " + options.transcript + ": " + std::strerror(errno));
            return kExitUsage;
        }
        transcript = std::make_unique<frontend::TranscriptHidSystem>(*hid, transcriptFile.get());
        hid = transcript.get();
    }

    if (options.waitSeconds > 0) {
        WaitForDevice(*hid, *clock, options.waitSeconds);
    }
    if (options.command == Command::List) {
        return ListCommand(console, *hid);
    }

    CUpdateEngine engine(*hid, *clock, console);
    if (options.command == Command::Version) {
        return VersionCommand(console, engine, *hid);
    }
    return UpdateCommand(console, engine, *hid, firmwarePath);
}

}  // namespace brivon::cli
