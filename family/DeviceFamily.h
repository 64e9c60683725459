// A device family: one kind of gamepad bootloader, as the update engine drives it. Each family
// is an object (IDeviceFamily) that names itself and makes the bootloader of one pad
// (IBootloader); the device table (hid/DeviceTable.h) maps vendor/product pairs to families. The
// engine knows no family by name: what differs between them (how the version is read, which
// section of a file a pad takes, how the image goes out and is checked) is the family's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "family/UpdateOutcome.h"
#include "firmware/FirmwareChoice.h"
#include "texts/Texts.h"

namespace brivon {

class CHid;
class IClock;

// How the choice of the firmware ended: confirmed (the transfer record holds the section and its
// image), or not, and then the update ends with `ended`.
struct FirmwareSelection {
    bool confirmed = false;
    UpdateOutcome ended;
};

// What a bootloader reports to the engine that runs it, and asks of it: version reads on the
// thread that asked for them, everything of an update on the update's worker.
class IUpdateSession {
  public:
    virtual ~IUpdateSession() = default;
    // The device reported its version word: the engine keeps it and shows it.
    virtual void OnVersionRead(uint32_t word) = 0;
    // The device reported the tool's own "not read" marker: the version is not known, nothing is
    // shown.
    virtual void OnVersionUnknown() = 0;
    // The update entered `phase` (told once per phase, in order).
    virtual void EnterPhase(UpdatePhase phase) = 0;
    // The user chooses the firmware file; the engine picks the section for this device (from
    // Facts()), refuses what must be refused, asks the user to confirm and checks the confirmed
    // section against the device as it is then (CheckConfirmed).
    virtual FirmwareSelection SelectFirmware() = 0;
    // Image bytes sent of the whole image; read back and compared of the whole image.
    virtual void OnProgress(uint32_t done, uint32_t total) = 0;
    virtual void OnVerifyProgress(uint32_t done, uint32_t total) = 0;
    // The whole image is out; the device's next request completes the update.
    virtual void OnImageSent() = 0;
    // Whether the image was read back, just before the completion message.
    virtual void OnReadBackEnded(Verification verification) = 0;
    // A product message the user is to see now.
    virtual void OnMessage(TextOffset message) = 0;
    // The outcome of an update that a stop request ended: the failure box is shown.
    virtual UpdateOutcome Interrupted() = 0;
    // Looks for the device again as the update ends: whether it is there.
    virtual bool FindDeviceAgain() = 0;
};

// How a family's update ended, and whether the device was found again at its end (nothing: it
// ended before it could look).
struct UpdateEnd {
    UpdateOutcome outcome;
    std::optional<bool> deviceFound;
};

// A confirmed section the device no longer takes: it was swapped and read again while the user
// decided.
struct ConfirmedRefusal {
    RefusalReason refusal = RefusalReason::None;
    uint32_t chipId = 0;   // the device's chip now
    uint32_t address = 0;  // WrongStartAddress: where the device keeps its image now
};

// One pad's bootloader, over the engine's channel and clock. It owns what it learns of the pad.
class IBootloader {
  public:
    virtual ~IBootloader() = default;

    // Asks the device its version; the answer goes to the session. The channel is open.
    virtual void ReadVersion() = 0;
    // Whether the device has answered as a gamepad since ForgetAnswers. A family whose ids are
    // its own always has; one whose ids other devices carry too sends a device nothing but the
    // version query until it has.
    virtual bool AnsweredAsGamepad() const = 0;
    virtual void ForgetAnswers() = 0;
    // No update is in progress: the state an update starts from.
    virtual void ResetUpdateState() = 0;

    // What a firmware file must hold for this device, as far as it is known now: which section it
    // takes, where the image must start, the oldest version it accepts.
    virtual DeviceFacts Facts() const = 0;
    // After the user confirmed `header`: why the device, as it is now, does not take it (nothing:
    // it does).
    virtual std::optional<ConfirmedRefusal> CheckConfirmed(const FirmwareSectionHeader& header) const = 0;
    // The user confirmed the transfer record's section, and the device takes it: a family whose
    // device is told about the image before it gets any of it tells it now.
    virtual void OnSectionConfirmed() = 0;

    // The update, on the worker: the file is chosen through the session when the family's flow
    // asks for it, the image goes out, and is read back where the family can and `verify` asks
    // for it. A stop requested on `stop` ends it at the next boundary between two exchanges.
    virtual UpdateEnd RunUpdate(std::stop_token stop, bool verify) = 0;
};

class IDeviceFamily {
  public:
    virtual ~IDeviceFamily() = default;
    // The word the family is listed and described with: `list`, JSON "family", the DEVICE grammar.
    virtual const char* Name() const = 0;
    // The bootloader of one pad over `hid` and `clock`, reading the confirmed section from
    // `transfer` and reporting to `session`; all four outlive it.
    virtual std::unique_ptr<IBootloader> MakeBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer,
                                                        IUpdateSession& session) const = 0;
    // Whether `payload` (an output report's 64 bytes behind the report id) is one of the requests
    // the family's bootloader sends: a recording that does not say which device it holds (a USB
    // capture without the pad's enumeration) is told the family by the first report written.
    virtual bool IsRequest(std::span<const uint8_t> payload) const = 0;
};

// The family object of a bootloader class made from the engine's four parts, named `name`, whose
// requests `isRequest` tells.
template <typename Bootloader>
class CDeviceFamilyOf final : public IDeviceFamily {
  public:
    using RequestTest = bool (*)(std::span<const uint8_t> payload);
    CDeviceFamilyOf(const char* name, RequestTest isRequest) : m_name(name), m_isRequest(isRequest) {}
    const char* Name() const override { return m_name; }
    bool IsRequest(std::span<const uint8_t> payload) const override { return m_isRequest(payload); }
    std::unique_ptr<IBootloader> MakeBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer,
                                                IUpdateSession& session) const override {
        return std::make_unique<Bootloader>(hid, clock, transfer, session);
    }

  private:
    const char* m_name;
    RequestTest m_isRequest;
};

}  // namespace brivon
