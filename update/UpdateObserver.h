// What the update engine tells a front end, and asks of it. The dialog turns these events into
// its title, boxes, progress bar and button; the command-line tool into lines.
//
// Threads: version reads and detection report on the thread that asked for them (the dialog's
// UI thread); everything of an update reports on the update's worker, one call at a time, and
// waits for the call to return.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "firmware/FirmwareChoice.h"
#include "hid/Hid.h"
#include "texts/Texts.h"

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
    ImageFile,       // the confirmed image could not be read from its file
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

// The version confirmation: the file's version beside the device's.
struct UpdateConfirmation {
    std::string path;
    FirmwareSectionHeader header;  // the chosen section: its version and beta
    uint32_t deviceVersion = 0;    // the device's version word (0x5A5A5A5A: never read)
};

class IUpdateObserver {
  public:
    virtual ~IUpdateObserver() = default;

    // A search for the device ended: what it found, or nullptr.
    virtual void OnDeviceDetected(const FoundDevice* /*device*/) {}
    // A version word the device reported (0xFFFFFFFF: no valid firmware), from a version query
    // or, for packet devices, during an update.
    virtual void OnVersionRead(uint32_t word) = 0;

    // The update asks for its firmware file; nothing = none chosen.
    virtual std::optional<std::string> ChooseFirmwareFile() = 0;
    // The update asks the user to confirm the file's version against the device's. true = go on.
    virtual bool ConfirmUpdate(const UpdateConfirmation& confirmation) = 0;
    // Image bytes sent of the whole image. Reported where the image's progress is shown: once as
    // the transfer starts (flash devices) and after each piece or chunk (a packet device's first
    // piece only when it is the whole image).
    virtual void OnProgress(uint32_t done, uint32_t total) = 0;
    // Packet devices: the whole image is out; the device's next request completes the update.
    virtual void OnImageSent() {}
    // Flash devices: image bytes read back and compared of the whole image, after the stamp
    // (once at 0 as the reading starts, then after each read).
    virtual void OnVerifyProgress(uint32_t /*done*/, uint32_t /*total*/) {}
    // Flash devices: whether the image was read back, once the update has completed and just
    // before its completion message (the outcome says it again at the end).
    virtual void OnReadBackEnded(Verification /*verification*/) {}
    // The update entered `phase` (each phase once per update, in the order above; a phase may be
    // left out when the update ends before it or does not have it).
    virtual void OnPhase(UpdatePhase /*phase*/) {}
    // A product message the user is to see now: TXT_UPGRADED, TXT_UPDATE_FAILED, TXT_BOOT_MODE,
    // TXT_NOT_RECOGNIZED.
    virtual void OnMessage(TextOffset message) = 0;
    // The update's last report. `deviceFound`: the device as the search at the update's end found
    // it; nothing when the update ended before it could look (its opening request failed).
    virtual void OnUpdateEnded(const UpdateOutcome& outcome, std::optional<bool> deviceFound) = 0;
};

}  // namespace brivon
