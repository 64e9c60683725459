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

#include "family/UpdateOutcome.h"
#include "hid/DeviceTable.h"
#include "texts/Texts.h"

namespace brivon {

// The version confirmation: the file's version beside the device's.
struct UpdateConfirmation {
    std::string path;
    FirmwareSectionHeader header;  // the chosen section: its version and beta
    uint32_t deviceVersion = 0;    // the device's version word (0x5A5A5A5A: never read)
};

// The whole percent `sent` of `total` bytes are, rounded down, as a progress bar shows an
// OnProgress report. The product is taken in 64 bits so that images past 42 MB cannot wrap it;
// below that it equals the 32-bit result.
inline int ProgressPercent(uint32_t sent, uint32_t total) {
    return static_cast<int>(static_cast<uint64_t>(sent) * 100 / total);
}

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
