// How an update ends and what it is doing: the words the update engine, the device families'
// bootloaders and the front ends share about one update.
#pragma once

#include <cstdint>
#include <optional>

#include "firmware/FirmwareChoice.h"

namespace brivon {

// How an update ended.
enum class OutcomeKind {
    Upgraded,  // the image and its version word are on the device
    Declined,  // the user chose no file or did not confirm: nothing was written
    Refused,   // the file or the device does not allow the update: nothing was written
    Failed,    // the update began and did not complete
};

// Where a failed update stopped.
enum class FailureStage {
    None,
    Start,           // the opening request could not be written
    ImageFile,       // no whole confirmed image to send (its section has none)
    Erase,           // the image area was not erased
    Write,           // a chunk of the image was not written
    Stamp,           // the image is written, its version word is not
    DeviceReported,  // the device reported that the update failed
    NoAnswer,        // the device stopped answering
    Verify,          // the image or version word read back differs from what was written
    ReadBack,        // the device stopped answering while its image was read back (it left or fell
                     // silent): it holds the image and its version word, but they were not checked
    Interrupted,     // a stop was asked for (the user interrupted the update): it ended between two
                     // exchanges, the device keeps what was written so far and stays in boot mode
};

// Whether a flash update read its image back after the stamp.
enum class Verification {
    NotDone,      // a packet update, an update that ended before it, or one told not to
    Verified,     // the image and its version word read back as they were meant to be
    NotVerified,  // the device did not answer reads of its image area: nothing could be compared
};

struct UpdateOutcome {
    OutcomeKind kind = OutcomeKind::Failed;
    RefusalReason refusal = RefusalReason::None;  // Refused: why
    FailureStage stage = FailureStage::None;      // Failed: where
    // Erase, Write, Stamp: the device address; Verify: the first address that differs; ReadBack:
    // the address of the read the device left unanswered;
    // WrongStartAddress: where the device keeps its image (the section's is in `header`).
    uint32_t address = 0;
    uint32_t chipId = 0;           // NoSectionForChip, ChipMismatch: the device's chip
    uint16_t minimumVersion = 0;   // BelowMinimumVersion: the device's minimum
    FirmwareSectionHeader header;  // the section chosen, once its header was read
    bool headerRead = false;
    // The user was already shown a message that says how the update ended (a box).
    bool told = false;
    // Upgraded flash updates: whether the image was read back, and the version word the device
    // holds as it was read back (once verified).
    Verification verification = Verification::NotDone;
    std::optional<uint32_t> versionOnDevice;
};

// The outcome of an update that failed at `stage` (at the device address `address` where the stage
// has one).
inline UpdateOutcome FailedAt(FailureStage stage, uint32_t address = 0) {
    UpdateOutcome outcome;
    outcome.kind = OutcomeKind::Failed;
    outcome.stage = stage;
    outcome.address = address;
    return outcome;
}

// What an update is doing now, for a front end that says what it waits for when the device is
// slow to answer. Reported on the worker as each step begins.
enum class UpdatePhase {
    Connecting,    // the update is opened; the device is to say that it is in boot mode (packet)
    ChoosingFile,  // the file is chosen, checked and confirmed by the user
    Erasing,       // the device erases its image area (packet: before it asks for the image)
    Writing,       // the image goes out
    Finishing,     // the image is out: the version stamp and the start (flash), the finish (packet)
    Verifying,     // flash: the image and its version word are read back, after the stamp
};

}  // namespace brivon
