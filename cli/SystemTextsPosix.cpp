// On a POSIX system: the udev rule gives the user the gamepad's hidraw node; the signals.
#include "cli/SystemTexts.h"

namespace brivon::cli {

Msg OpenFixMessage() {
    return Msg::PermissionFix;
}

Msg HelpTranscriptTargets() {
    return Msg::HelpTranscriptTargets;
}

Msg HelpInterrupts() {
    return Msg::HelpInterrupts;
}

}  // namespace brivon::cli
