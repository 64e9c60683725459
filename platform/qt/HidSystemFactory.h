// Which HID system the dialog runs on: the machine's own (hidapi + udev hot-plug)
// normally; a simulated gamepad in demo mode, when BRIVON_SIMULATE describes one.
#pragma once

#include <memory>
#include <string>

#include "ports/Clock.h"
#include "ports/HidSystem.h"

namespace brivon::qtui {

// The HID system for this run, or null with `error` saying why there is none.
std::unique_ptr<IHidSystem> MakeHidSystem(IClock& clock, std::string& error);

// The machine's HID devices through hidapi's hidraw library, with udev hot-plug notices.
std::unique_ptr<IHidSystem> MakeHidapiHidSystem();

// Demo mode: a simulated HID system with the gamepad that `description` describes (the
// grammar of the command-line tool's --simulate), running on `clock`. Null with `error` when
// the description is refused or demo mode is not available in this build.
std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& description, IClock& clock,
                                                   std::string& error);

}  // namespace brivon::qtui
