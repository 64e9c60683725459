// The dialog's own texts, beside the product's two blocks: what the product's texts have no words
// for. In Chinese and English, chosen by the same UI language rule as the product's texts.
#pragma once

#include <cstdint>
#include <string>

namespace brivon {

enum class DialogText {
    PadCannotBeOpened,     // "%s": the pad's path, "%s": the system's reason
    AccessFixUdevRule,     // how to give the user access on Linux
    ClosesWhenUpdateEnds,  // a close was asked for while an update runs
    PadBusy,               // another updater has the pad: this one leaves it alone
    PadNotAnswering,       // "%s": the device's path, "%04x:%04x" its ids; it never answered as a gamepad
    NeedsDisplay,          // the dialog was started where there is no display to show it on
    CheckingFirmware,      // the label while a flash pad's firmware is read back and compared
    NotVerified,           // beside "Firmware upgraded!": the pad answered no read of its firmware
};

// The text in the language `languageId` names (Chinese for Chinese as used in the PRC, English
// otherwise).
std::string LoadDialogText(uint16_t languageId, DialogText text);

// How a user gets access to a pad the system lists but will not open, on this platform.
enum class AccessHelp {
    None,      // the system's reason says it all
    UdevRule,  // Linux: the udev rule that gives the logged-in user the pad's hidraw node
};

}  // namespace brivon
