// What every front end (the Qt dialog, the Win32 dialog, the command-line tool) sets up the same
// way before it drives the update engine: where trace lines go, and which HID system it runs on
// (the machine's own, or in demo mode a simulated gamepad described with the DEVICE grammar).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Trace.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"

namespace brivon::sim {
struct DescriptionError;
}

namespace brivon::frontend {

// Trace lines on standard error, whole, one writer at a time.
class StderrTraceSink final : public ITraceSink {
  public:
    void Write(const std::string& text) override;

  private:
    std::mutex m_mutex;
};

// True when the environment variable `name` is "1".
bool EnvIsOne(const char* name);

// Demo mode: a simulated HID system with the gamepad that `description` describes, running on
// `clock`. No record of its reports is kept, as nothing reads it (a 1 MiB update would keep some
// 5 MB). Null with `error` when the description is refused.
std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::string& description, IClock& clock,
                                                   std::string& error);

// Several simulated gamepads on one simulated HID system, in the order given. With one, its path
// is that of the single pad ("sim:gamepad-flash"); with several they are numbered from 1 in that
// order ("sim:gamepad-flash-1", "sim:gamepad-packet-2"). Null when a description is refused:
// `error` says why, in parts a front end words in its own language, and `refused` is its index.
std::unique_ptr<IHidSystem> MakeSimulatedHidSystem(const std::vector<std::string>& descriptions,
                                                   IClock& clock, sim::DescriptionError& error,
                                                   size_t& refused);

}  // namespace brivon::frontend
