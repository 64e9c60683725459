#include "cli/PadCommands.h"

#include "cli/Charset.h"
#include "cli/ConsoleReporter.h"
#include "cli/Interrupts.h"
#include "cli/JsonEvents.h"
#include "cli/SystemTexts.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "devices/SupportedDevices.h"
#include "family/DeviceFamily.h"
#include "texts/Texts.h"
#include "update/UpdateEngine.h"
#include "update/VersionTexts.h"

namespace brivon::cli {
namespace {

std::string IdsOf(const FoundDevice& dev) {
    return FormatString("%04x:%04x", dev.vendorId, dev.productId);
}

ConfirmPolicy PolicyOf(const CliOptions& options) {
    ConfirmPolicy policy;
    policy.yes = options.yes;
    policy.allowOlder = options.allowOlder;
    policy.allowReinstall = options.allowReinstall;
    return policy;
}

}  // namespace

std::string PermissionFix(const Messages& say, const FoundDevice& dev) {
    return say(OpenFixMessage(), {Outside(dev.path), IdsOf(dev), Outside(dev.reason)});
}

PadRun::PadRun(PadContext& ctx, const std::string& path, bool several, const std::string& file)
    : reporter(ctx.console, path, several, PolicyOf(ctx.options)),
      watched(ctx.hid, reporter),
      engine(watched, ctx.clock, reporter) {
    reporter.SetFirmwareFile(file);
    if (ctx.firmware != nullptr) engine.UseFirmwareFile(ctx.firmware->parsed);
    engine.SetDevicePath(path);
    engine.SetVerify(!ctx.options.noVerify);
}

const FirmwareReport& FirmwareOf(PadContext& ctx, const std::string& file, FirmwareReport& storage) {
    if (ctx.firmware == nullptr) {
        storage = InspectFirmwareFile(file, ctx.console.Say());
        ctx.firmware = &storage;
    }
    return *ctx.firmware;
}

CommandResult NoDevice(PadContext& ctx) {
    const Messages& say = ctx.console.Say();
    const std::string& wanted = ctx.options.devicePath;
    std::string reason;
    for (const FoundDevice& dev : SupportedDevices().Scan(ctx.hid)) {
        if (!dev.openable && (wanted.empty() || dev.path == wanted)) {
            reason = PermissionFix(say, dev);
            ctx.console.ErrorLine(reason);
        }
    }
    if (reason.empty()) {
        reason = wanted.empty() ? say(Msg::NoGamepad) : say(Msg::NoGamepadAt, {Outside(wanted)});
        ctx.console.ErrorLine(reason);
    }
    return CommandResult{kExitNoDevice, "no-device", reason};
}

CommandResult CannotOpen(PadContext& ctx, const PadRun& pad) {
    const Messages& say = ctx.console.Say();
    const CUpdateEngine& engine = pad.engine;
    const std::string path = Outside(engine.Device().path);
    const std::string reason =
        engine.DeviceBusy() ? say(Msg::PadBusy, {path}) : say(Msg::CannotOpenForUpdate, {path});
    ctx.console.ErrorLine(pad.reporter.Prefixed(reason));
    return CommandResult{kExitNoDevice, engine.DeviceBusy() ? "busy" : "no-device", reason};
}

// An empty return lets the caller go on. The caller supplies the outcome word because the same
// finding is "failed" for the version command and "refused" for an update; the exit status is the
// same.
std::optional<CommandResult> NotAGamepad(PadContext& ctx, const CUpdateEngine& engine, const char* outcome) {
    if (engine.AnsweredAsGamepad()) return std::nullopt;
    const FoundDevice& device = engine.Device();
    const std::string reason =
        ctx.console.Say()(Msg::NotAnsweringAsPad, {Outside(device.path), IdsOf(device)});
    ctx.console.ErrorLine(reason);
    return CommandResult{kExitFailed, outcome, reason};
}

CommandResult ListCommand(PadContext& ctx) {
    const Messages& say = ctx.console.Say();
    const std::vector<FoundDevice> devices = SupportedDevices().Scan(ctx.hid);
    size_t openable = 0;
    for (const FoundDevice& dev : devices) {
        openable += dev.openable ? 1 : 0;
        EmitDevice(ctx.console, dev, true);
        std::string line = Outside(dev.path) +
                           FormatString(" %04x:%04x %s", dev.vendorId, dev.productId, dev.family->Name());
        if (!dev.openable) {
            line += say(Msg::CannotBeOpened, {Outside(dev.reason)});
        }
        ctx.console.PrintLine(line);
    }
    for (const FoundDevice& dev : devices) {
        if (!dev.openable) ctx.console.ErrorLine(PermissionFix(say, dev));
    }
    if (devices.empty()) {
        ctx.console.ErrorLine(say(Msg::NoGamepad));
        return CommandResult{kExitNoDevice, "no-device", say(Msg::NoGamepad)};
    }
    if (openable == 0) {
        return CommandResult{kExitNoDevice, "no-device", PermissionFix(say, devices.front())};
    }
    return CommandResult{kExitDone, "done", say(Msg::ListDone, {std::to_string(openable)})};
}

bool FindGamepad(CUpdateEngine& engine, ConsoleReporter& reporter) {
    engine.SetDeviceVersion(kVersionNotRead);
    if (!engine.DetectDevice()) {
        return false;
    }
    reporter.SetPath(engine.Device().path);
    reporter.BeginVersionRead();
    engine.QueryDeviceVersion();
    reporter.EndVersionRead();
    engine.ResetUpdateState();
    return true;
}

void AnnouncePad(Console& console, const ConsoleReporter& reporter, CUpdateEngine& engine, bool withTitle) {
    const uint32_t word = engine.DeviceVersion();
    if (console.Json()) {
        EmitDevice(console, engine.Device(), false);
        Json event = PadEvent("version", engine.Device().path);
        const Json version = VersionJson(word);
        event["word"] = version["word"];
        event["text"] = version["text"];
        event["valid"] = word != kNoValidFirmware && word != kVersionNotRead;
        console.Emit(event);
        return;
    }
    if (withTitle && word != kVersionNotRead && word != kNoValidFirmware) {
        console.PrintLine(reporter.Prefixed(DeviceVersionTitle(console.Text(TXT_TITLE), word)));
    }
}

CommandResult VersionCommand(PadContext& ctx) {
    const Messages& say = ctx.console.Say();
    PadRun pad(ctx, ctx.options.devicePath, false);
    CUpdateEngine& engine = pad.engine;
    if (!FindGamepad(engine, pad.reporter)) {
        return NoDevice(ctx);
    }
    AnnouncePad(ctx.console, pad.reporter, engine, true);
    const std::string& path = engine.Device().path;
    const uint32_t word = engine.DeviceVersion();
    // Tested before the gamepad check, so that a pad held by another updater is reported as busy
    // and not as a device that failed to answer.
    if (engine.DeviceBusy()) {
        return CannotOpen(ctx, pad);  // another updater is updating it: not asked
    }
    if (std::optional<CommandResult> notAGamepad = NotAGamepad(ctx, engine, "failed")) {
        return *notAGamepad;
    }
    if (word == kVersionNotRead) {
        const std::string reason = say(Msg::NoVersion, {Outside(path)});
        ctx.console.ErrorLine(reason);
        return CommandResult{kExitFailed, "failed", reason};
    }
    if (word == kNoValidFirmware) {
        // The dialog's numbered instructions speak of its button; the terminal says what to run.
        const std::string sentence = say(Msg::NoFirmwareOnPad, {Outside(path)});
        ctx.console.PrintLine(sentence);
        return CommandResult{kExitDone, "done", sentence};
    }
    return CommandResult{kExitDone, "done", say(Msg::VersionDone, {VersionText(word)})};
}

CommandResult UpdateCommand(PadContext& ctx, const std::string& file) {
    const Messages& say = ctx.console.Say();
    FirmwareReport read;
    FirmwareOf(ctx, file, read);
    PadRun pad(ctx, ctx.options.devicePath, false, file);
    CUpdateEngine& engine = pad.engine;
    ConsoleReporter& reporter = pad.reporter;
    if (!FindGamepad(engine, reporter)) {
        return NoDevice(ctx);
    }
    AnnouncePad(ctx.console, reporter, engine, true);
    if (engine.DeviceBusy()) {
        return CannotOpen(ctx, pad);  // another updater is updating it: not asked
    }
    if (std::optional<CommandResult> notAGamepad = NotAGamepad(ctx, engine, "refused")) {
        return *notAGamepad;
    }
    if (!engine.OpenChannel()) {
        return CannotOpen(ctx, pad);
    }
    UpdateInterrupts interrupts;
    reporter.SetUpdateHooks([&interrupts] { interrupts.Arm(); }, [&interrupts] { interrupts.WorkerEnded(); });
    bool started = false;
    {
        const WorkerSignalsBlocked blocked;
        started = engine.StartUpdate();
    }
    if (!started) {
        reporter.OnMessage(TXT_UPDATE_FAILED);
        return CommandResult{kExitFailed, "failed", say(Msg::FailNotStarted)};
    }
    interrupts.Wait(1, [&engine] { engine.RequestStop(); });
    engine.WaitForWorker();
    CommandResult result = ConcludeUpdate(ctx.console, reporter, engine.LastOutcome(), file, ctx.firmware);
    if (result.outcome == "interrupted" && interrupts.Signal() != 0) {
        result.exit = ExitForSignal(interrupts.Signal());
    }
    return result;
}

}  // namespace brivon::cli
