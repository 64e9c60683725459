// How a command ended, in words: the outcome names of --json, the sentences that say why an update
// was refused or where it failed, and the last lines the terminal gets.
#pragma once

#include <optional>
#include <string>

#include "cli/Console.h"
#include "cli/ConsoleReporter.h"
#include "cli/FirmwareInfo.h"
#include "hid/DeviceTable.h"
#include "update/UpdateObserver.h"

namespace brivon::cli {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;    // the update failed, was refused or was declined
inline constexpr int kExitUsage = 2;     // bad usage or an unreadable file
inline constexpr int kExitNoDevice = 3;  // no supported gamepad

// The end of a command: its exit status, the outcome's name in JSON ("done", "upgraded",
// "declined", "refused", "failed", "no-device", "usage") and the reason in words.
struct CommandResult {
    int exit = kExitFailed;
    std::string outcome;
    std::string reason;
};

// Why an update was refused: `file` against what the outcome knows of the pad.
std::string RefusalText(const UpdateOutcome& outcome, const std::string& file, const Messages& say);
// Where a failed update stopped.
std::string FailureText(const UpdateOutcome& outcome, const Messages& say);

// What the engine's outcome means for one pad: the lines the terminal still lacks (why it was
// refused, where it failed, that nothing was written) and the result. `file` is the firmware file,
// `firmware` the file as it was read (it tells why a file not recognized is not one).
CommandResult ConcludeUpdate(Console& console, ConsoleReporter& reporter,
                             const std::optional<UpdateOutcome>& outcome, const std::string& file,
                             const FirmwareReport* firmware);

// The JSON result event; with `device`, the result of that pad among several.
void EmitResult(Console& console, const CommandResult& result, const std::string* device = nullptr);

// A gamepad as the JSON "device" event names it.
void EmitDevice(Console& console, const FoundDevice& device, bool withAccess);

}  // namespace brivon::cli
