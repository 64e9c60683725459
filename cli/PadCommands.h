// The commands that talk to gamepads: list, version, update and update --all.
#pragma once

#include <string>

#include "cli/CliOptions.h"
#include "cli/Console.h"
#include "cli/ConsoleReporter.h"
#include "cli/Results.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"
#include "update/UpdateEngine.h"

namespace brivon::cli {

// What every gamepad command runs on.
struct PadContext {
    Console& console;
    IHidSystem& hid;  // with the transcript, when one is written
    IClock& clock;
    const CliOptions& options;
};

CommandResult ListCommand(PadContext& ctx);
CommandResult VersionCommand(PadContext& ctx);
// `file` is the firmware file, checked readable.
CommandResult UpdateCommand(PadContext& ctx, const std::string& file);
CommandResult UpdateAllCommand(PadContext& ctx, const std::string& file);

// ---- shared by the commands ----

// Finds the gamepad and reads its version, as the dialog does when it opens. False: none found.
bool FindGamepad(CUpdateEngine& engine, ConsoleReporter& reporter);

// The pad found and its version: the JSON events, or on the terminal (`withTitle`) the title the
// dialog shows (not for a pad without valid firmware or a version not read, which have no figures).
void AnnouncePad(Console& console, const ConsoleReporter& reporter, CUpdateEngine& engine, bool withTitle);

// The result of finding no gamepad to talk to, said on standard error: one that cannot be opened
// is named with its fix.
CommandResult NoDevice(PadContext& ctx);

}  // namespace brivon::cli
