// The subcommands of brivon-update-cli, on whichever HID system the options name.
#pragma once

#include <string>
#include <vector>

#include "cli/ConsoleReporter.h"

namespace brivon::cli {

// Exit statuses.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;    // the update failed, was refused or was declined
inline constexpr int kExitUsage = 2;     // bad usage or an unreadable file
inline constexpr int kExitNoDevice = 3;  // no supported gamepad

// Test and demo aid, for simulated gamepads only: with BRIVON_SIM_VIRTUAL_CLOCK=1 the simulated
// gamepad and the tool run on a virtual clock, so waits and time-outs take no real time. Real HID
// never uses it.
inline constexpr const char* kVirtualClockVariable = "BRIVON_SIM_VIRTUAL_CLOCK";

// The whole tool: arguments without the program name; returns the exit status.
int RunCli(const std::vector<std::string>& args, const ConsoleStreams& streams);

}  // namespace brivon::cli
