// The commands that talk to gamepads: list, version, update and update --all.
#pragma once

#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ConsoleReporter.h"
#include "cli/FirmwareInfo.h"
#include "cli/Results.h"
#include "cli/WaitWatch.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"
#include "update/UpdateEngine.h"

namespace brivon::cli {

class ReplayHidSystem;

// What every gamepad command runs on.
struct PadContext {
    Console& console;
    IHidSystem& hid;  // with the transcript, when one is written
    IClock& clock;
    const CliOptions& options;
    ReplayHidSystem* replay = nullptr;         // the replayed gamepads, under `hid`, when --replay names them
    const FirmwareReport* firmware = nullptr;  // update: the firmware file as it was read
};

CommandResult ListCommand(PadContext& ctx);
CommandResult VersionCommand(PadContext& ctx);
// `file` is the firmware file, read as ctx.firmware.
CommandResult UpdateCommand(PadContext& ctx, const std::string& file);
CommandResult UpdateAllCommand(PadContext& ctx, const std::string& file);

// ---- shared by the commands ----

// One pad's reporter, its view of the HID system (which tells the reporter when the pad is slow)
// and its engine, which owns the pad's report channel. The engine looks for the pad at `path`
// (empty: the first supported one). `several`: other pads are updated at the same time.
struct PadRun {
    PadRun(PadContext& ctx, const std::string& path, bool several, const std::string& file = {});
    ConsoleReporter reporter;
    WaitWatchHidSystem watched;
    CUpdateEngine engine;
};

// Finds the gamepad and reads its version, as the dialog does when it opens. False: none found.
bool FindGamepad(CUpdateEngine& engine, ConsoleReporter& reporter);

// The pad found and its version: the JSON events, or on the terminal (`withTitle`) the title the
// dialog shows (not for a pad without valid firmware or a version not read, which have no figures).
void AnnouncePad(Console& console, const ConsoleReporter& reporter, CUpdateEngine& engine, bool withTitle);

// The firmware file of an update: as ctx.firmware read it, or read now into `storage` when the
// caller has not read it.
const FirmwareReport& FirmwareOf(PadContext& ctx, const std::string& file, FirmwareReport& storage);

// A gamepad found that cannot be opened, named with the system's reason and the fix.
std::string PermissionFix(const Messages& say, const FoundDevice& dev);

// The result of finding no gamepad to talk to, said on standard error: one that cannot be opened
// is named with its fix.
CommandResult NoDevice(PadContext& ctx);

// The result of an engine that could not open its pad for the update: another updater holds the
// pad (busy), or it cannot be opened. Said on standard error, after the pad's path with --all.
CommandResult CannotOpen(PadContext& ctx, const PadRun& pad);

// The result of a packet device found and asked its version that did not answer as a gamepad (the
// packet pads' ids are generic): it gets no update; `outcome` names the result. Said on standard
// error. Nothing for a device that answered.
std::optional<CommandResult> NotAGamepad(PadContext& ctx, const CUpdateEngine& engine, const char* outcome);

}  // namespace brivon::cli
