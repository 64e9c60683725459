#include "cli/CliCommands.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/Texts.h"
#include "app/UpdateDlg.h"
#include "app/UpdateState.h"
#include "cli/CliOptions.h"
#include "cli/FirmwareInfo.h"
#include "cli/RealHidSystem.h"
#include "cli/TranscriptHidSystem.h"
#include "common/Trace.h"
#include "common/Version.h"
#include "firmware/FirmwareSection.h"
#include "hid/Hid.h"
#include "ports/UiLanguage.h"
#include "sim/SimulatedGamepad.h"
#include "sim/VirtualClock.h"

namespace brivon::cli {
namespace {

// The UI language from the locale environment, asked again at every call as the dialog does.
class LocaleUiLanguage final : public IUiLanguage {
  public:
    uint16_t GetUserDefaultUILanguage() override { return LanguageIdFromLocaleEnv(); }
};

constexpr const char* kNoGamepad =
    "no supported gamepad found: start it in boot mode (hold L+R+START while switching it on) and connect it "
    "by USB";

// How often the tool looks for a gamepad while it waits for one to arrive.
constexpr uint32_t kWaitPollMs = 100;
// How long the main thread waits for a device notice before it looks at the worker again.
constexpr std::chrono::milliseconds kNoticePoll{20};

struct FoundDevice {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool flashCommand = false;
    bool openable = true;
    std::string reason;  // why it cannot be opened
};

// Every supported gamepad present, in the system's order, the ones that cannot be opened included.
std::vector<FoundDevice> ScanDevices(IHidSystem& hid) {
    std::vector<FoundDevice> found;
    for (const std::string& path : hid.ListInterfaces()) {
        FoundDevice dev;
        dev.path = path;
        std::string reason;
        const HidHandle handle = hid.Open(path, HidAccess::Probe, &reason);
        if (handle != kNoHandle) {
            const int known = hid.GetAttributes(handle, dev.vendorId, dev.productId);
            hid.Close(handle);
            if (known == 0) continue;
        } else {
            if (hid.GetListedAttributes(path, dev.vendorId, dev.productId) == 0) continue;
            dev.openable = false;
            dev.reason = reason.empty() ? "cannot be opened" : reason;
        }
        const SupportedDevice* row = FindSupportedDevice(dev.vendorId, dev.productId);
        if (row == nullptr) continue;
        dev.flashCommand = row->flashCommand;
        found.push_back(dev);
    }
    return found;
}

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
int NoDevice(ConsoleWindow& console, IHidSystem& hid) {
    bool named = false;
    for (const FoundDevice& dev : ScanDevices(hid)) {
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
    while (!AnyOpenable(ScanDevices(hid)) && clock.NowUs() < deadline) {
        clock.SleepMs(kWaitPollMs);
    }
}

int ListCommand(ConsoleWindow& console, IHidSystem& hid) {
    const std::vector<FoundDevice> devices = ScanDevices(hid);
    for (const FoundDevice& dev : devices) {
        std::string line = FormatString("%s %04x:%04x %s", dev.path.c_str(), dev.vendorId, dev.productId,
                                        dev.flashCommand ? "flash" : "packet");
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

int InfoCommand(ConsoleWindow& console, const std::string& path) {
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

int VersionCommand(ConsoleWindow& console, CUpdateDlg& dlg, IHidSystem& hid) {
    dlg.OnInitDialog();  // detects the gamepad and reads its version, as the dialog's start does
    if (dlg.m_hid.m_bDeviceFound == 0) {
        return NoDevice(console, hid);
    }
    const uint32_t word = g_nDevVersion.load();
    if (word == kVersionNotRead) {
        console.ErrorLine("the gamepad " + dlg.m_hid.m_DevicePath + " did not report its firmware version");
        return kExitFailed;
    }
    if (word != kNoValidFirmware) {
        console.PrintLine(DeviceVersionTitle(dlg.LoadLocalizedString(TXT_TITLE), word));
    }
    // 0xFFFFFFFF: the instructions were shown as the dialog shows them, in their box.
    return kExitDone;
}

// Why a file was turned down without a word from the dialog (it refuses some files silently).
std::string RefusalReason(CUpdateDlg& dlg, const std::string& path) {
    const bool flash = g_bFlashCommandDevice.load() == 1;
    if (flash && dlg.IsGroupChip(dlg.m_nChipId) != 0 && FindFirmwareSection(path, dlg.m_nChipId) < 0) {
        return FormatString("%s has no section for the gamepad's chip 0x%04x", path.c_str(), dlg.m_nChipId);
    }
    const FirmwareSectionHeader& header = dlg.m_fwHeader;
    const uint16_t minimum = MinimumFirmwareVersion(dlg.m_nFirmwareFamily, dlg.m_nFirmwareVariant);
    if (!flash && minimum != 0) {
        return FormatString(
            "%s holds firmware %.02f%s, older than this gamepad accepts (at least %.02f, a release "
            "if exactly that)",
            path.c_str(), header.version / 100.0,
            header.beta != 0 ? FormatString(" beta%u", static_cast<unsigned>(header.beta)).c_str() : "",
            static_cast<double>(minimum) / 100.0);
    }
    return path + " cannot be used for this gamepad";
}

int UpdateCommand(ConsoleWindow& console, CUpdateDlg& dlg, IHidSystem& hid, const std::string& path) {
    console.SetFirmwareFile(path);
    dlg.OnInitDialog();
    if (dlg.m_hid.m_bDeviceFound == 0) {
        return NoDevice(console, hid);
    }
    const uint32_t word = g_nDevVersion.load();
    if (word != kVersionNotRead && word != kNoValidFirmware) {
        console.PrintLine(DeviceVersionTitle(dlg.LoadLocalizedString(TXT_TITLE), word));
    }

    const int boxesBefore = console.BoxesShown();
    const int disablesBefore = console.ButtonDisables();
    console.BeginProgress();
    dlg.OnBnClickedUsbUpdate();  // the click: opens the channel and starts the worker
    if (console.ButtonDisables() == disablesBefore) {
        console.EndProgress();
        console.ErrorLine("the gamepad " + dlg.m_hid.m_DevicePath + " cannot be opened for the update");
        return kExitNoDevice;
    }
    // The main thread plays the dialog's UI thread until the worker ends: device notices are
    // handed to the controller here (it sets them aside while the update runs).
    while (dlg.IsUpdateRunning()) {
        uint32_t event = 0;
        if (console.WaitNotice(event, kNoticePoll)) {
            dlg.OnDeviceChange(event, 0);
        }
    }
    dlg.WaitForWorker();
    console.EndProgress();

    const bool boxShown = console.BoxesShown() > boxesBefore;
    switch (dlg.m_updateOutcome.load()) {
        case UpdateOutcome::Upgraded:
            return kExitDone;
        case UpdateOutcome::Declined:
            if (console.ConfirmationShown() && !console.ConfirmationAccepted()) {
                console.ErrorLine("update declined: nothing was written to the gamepad");
            } else if (!boxShown) {
                console.ErrorLine("update refused: " + RefusalReason(dlg, path));
            }
            return kExitFailed;
        case UpdateOutcome::Failed:
        case UpdateOutcome::NotRun:
            // The dialog ends some failures without a word (a flash update that stops after the
            // confirmation); a terminal user is always told.
            if (!boxShown || (console.ConfirmationShown() && console.BoxesShown() == boxesBefore + 1)) {
                console.PrintLine(ConsoleText(dlg.LoadLocalizedString(TXT_UPDATE_FAILED)));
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

    ConsoleWindow console(streams, options.yes);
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
    sim::SimulatedGamepad pad;
    std::unique_ptr<IHidSystem> real;
    IHidSystem* hid = nullptr;
    if (options.simulate) {
        pad = sim::MakeSimulatedGamepad(options.device, *clock, error);
        if (pad.hid == nullptr) {
            console.ErrorLine("--simulate " + options.device + ": " + error);
            return kExitUsage;
        }
        // Nothing here reads the simulation's own record of the reports (--transcript keeps its
        // own): without it a 1 MiB update needs some 5 MB less.
        pad.hid->RecordTranscript(false);
        hid = pad.hid.get();
    } else {
        real = MakeRealHidSystem();
        if (real == nullptr) {
            console.ErrorLine(
                "this build has no HID backend; only a simulated gamepad (--simulate) can be used");
            return kExitNoDevice;
        }
        hid = real.get();
    }

    struct FileCloser {
        void operator()(std::FILE* f) const {
            if (f != nullptr) std::fclose(f);
        }
    };
    std::unique_ptr<std::FILE, FileCloser> transcriptFile;
    std::unique_ptr<TranscriptHidSystem> transcript;
    if (!options.transcript.empty()) {
        errno = 0;
        transcriptFile.reset(std::fopen(options.transcript.c_str(), "w"));
        if (transcriptFile == nullptr) {
            console.ErrorLine("--transcript " + options.transcript + ": " + std::strerror(errno));
            return kExitUsage;
        }
        transcript = std::make_unique<TranscriptHidSystem>(*hid, transcriptFile.get());
        hid = transcript.get();
    }

    if (options.waitSeconds > 0) {
        WaitForDevice(*hid, *clock, options.waitSeconds);
    }
    if (options.command == Command::List) {
        return ListCommand(console, *hid);
    }

    LocaleUiLanguage language;
    CUpdateDlg dlg(PlatformPorts{console, *hid, *clock, language});
    if (options.command == Command::Version) {
        return VersionCommand(console, dlg, *hid);
    }
    return UpdateCommand(console, dlg, *hid, firmwarePath);
}

}  // namespace brivon::cli
