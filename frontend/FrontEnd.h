// What every front end (the Qt dialog, the Win32 dialog, the command-line tool) sets up the same
// way before it drives the update engine: where trace lines go, and which HID system it runs on
// (the machine's own, or in demo mode a simulated gamepad described with the DEVICE grammar).
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/Trace.h"
#include "ports/Clock.h"
#include "ports/HidSystem.h"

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

}  // namespace brivon::frontend
