// What the tool says that differs between the systems it runs on: the fix for a gamepad that is
// found but cannot be opened, and the help's words on where a transcript may go and on how an
// update is interrupted. Each is a message of the catalogue (cli/Messages.cpp, so both languages
// are checked alike); one source file per system says which (SystemTextsPosix.cpp,
// SystemTextsWin32.cpp).
#pragma once

#include "cli/Messages.h"

namespace brivon::cli {

// {0} the gamepad's path, {1} its vid:pid, {2} the system's reason.
Msg OpenFixMessage();
Msg HelpTranscriptTargets();
Msg HelpInterrupts();

}  // namespace brivon::cli
