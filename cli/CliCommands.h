// brivon-update-cli as a whole: the options, the console, the HID system they name (the
// machine's, simulated gamepads or a replayed transcript), and the command.
#pragma once

#include <string>
#include <vector>

#include "cli/Console.h"
#include "cli/Results.h"

namespace brivon::cli {

// Test and demo aid, for simulated and replayed gamepads only: with BRIVON_SIM_VIRTUAL_CLOCK=1
// they and the tool run on a virtual clock, so waits and time-outs take no real time. Real HID
// never uses it.
inline constexpr const char* kVirtualClockVariable = "BRIVON_SIM_VIRTUAL_CLOCK";

// The whole tool: arguments without the program name; returns the exit status.
int RunCli(const std::vector<std::string>& args, const ConsoleStreams& streams);

}  // namespace brivon::cli
