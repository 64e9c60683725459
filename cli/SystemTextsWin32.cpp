// On Windows: a HID device needs no rights of its own, it cannot be opened while another program
// holds it; the console's control events; NUL.
#include "cli/SystemTexts.h"

namespace brivon::cli {

Msg OpenFixMessage() {
    return Msg::PermissionFixWindows;
}

Msg HelpTranscriptTargets() {
    return Msg::HelpTranscriptTargetsWindows;
}

Msg HelpInterrupts() {
    return Msg::HelpInterruptsWindows;
}

}  // namespace brivon::cli
