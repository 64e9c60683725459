// The machine's HID devices for the command-line tool, where this build has a HID backend.
#pragma once

#include <memory>

#include "ports/HidSystem.h"

namespace brivon::cli {

// Null when the build has no HID backend (then only --simulate and --replay work).
std::unique_ptr<IHidSystem> MakeRealHidSystem();

// The name of that backend, for --version and bug reports; null when the build has none.
const char* RealHidBackendName();

}  // namespace brivon::cli
