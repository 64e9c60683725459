// CFlashBootloader: the tool's side of a flash-command bootloader, over a report channel and a
// clock: the flash family's bootloader of one pad (flash/FlashFamily.h). It owns what it learns of
// the chip (its id and memory map) and the answer buffer, runs the six exchanges of the protocol,
// identifies the chip and reads its version, tells which section of a file the chip takes, and
// carries out an update once the user has confirmed an image: erase, write, version stamp, read
// back, run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

#include "family/DeviceFamily.h"
#include "flash/FlashProtocol.h"
#include "hid/Hid.h"
#include "ports/Clock.h"

namespace brivon {

// Where a flash update stopped.
enum class FlashStep {
    Erase,   // the image area was not erased
    Write,   // a chunk could not be written
    Stamp,   // the image is written, the version word is not
    Verify,  // what the device holds differs from the image with its version word
    // The device answered reads of its image area and then stopped answering (it left or fell
    // silent): it holds the image and its version word, but they were not all read back.
    ReadBack,
};

// What reading the image back after the stamp showed.
enum class FlashCheck {
    Skipped,     // not asked for
    Verified,    // the image and the version word read back as they were meant to be
    Unreadable,  // the device answered no read of its image area: nothing could be compared
};

struct FlashUpdateResult {
    bool ok = false;
    FlashStep failedAt = FlashStep::Erase;
    uint32_t address = 0;  // device address of the step that failed (Verify: the first that differs)
    FlashCheck check = FlashCheck::Skipped;
    std::optional<uint32_t> versionReadBack;  // the version word as the device holds it, once read
};

// Told how far the image has got: bytes written of the whole image, then bytes read back.
class IFlashProgress {
  public:
    virtual ~IFlashProgress() = default;
    virtual void OnFlashProgress(uint32_t done, uint32_t total) = 0;
    virtual void OnFlashVerifyProgress(uint32_t /*done*/, uint32_t /*total*/) {}
};

// The section of a file a flash-command chip takes and where its image must start: a group chip
// only its own, another chip whose id it said its own when the file has one, a chip that did not
// say its id the first; every one at the flashBase of its memory map.
DeviceFacts FlashDeviceFacts(uint32_t chipId, bool chipKnown);

class CFlashBootloader final : public IBootloader, private IFlashProgress {
  public:
    // `transfer` holds the confirmed section and image; `session` hears how an update goes.
    CFlashBootloader(CHid& hid, IClock& clock, FirmwareTransfer& transfer, IUpdateSession& session);
    CFlashBootloader(const CFlashBootloader&) = delete;
    CFlashBootloader& operator=(const CFlashBootloader&) = delete;

    // ---- IBootloader ----
    void ReadVersion() override;
    // A flash-command device's ids are its own: it is a gamepad.
    bool AnsweredAsGamepad() const override { return true; }
    void ForgetAnswers() override {}
    void ResetUpdateState() override {}
    DeviceFacts Facts() const override;
    // The chip may have been swapped and read again while the user decided: an image for a chip
    // outside the group is not written to a group chip, nor an image to another map than the one
    // it was made for.
    std::optional<ConfirmedRefusal> CheckConfirmed(const FirmwareSectionHeader& header) const override;
    void OnSectionConfirmed() override {}
    // Chooses and confirms a file, then erases, writes, stamps, reads back (with `verify`) and
    // runs the confirmed image.
    UpdateEnd RunUpdate(std::stop_token stop, bool verify) override;

    // ---- exchanges: true = success. None begins once the update running asked to stop. ----
    // Builds one request frame and writes it; returns whether the channel wrote it.
    bool SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                          uint16_t command, bool withCrc);
    // Reads `count` bytes (at most 46 delivered) of device memory at `address`.
    bool ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address);
    // Reads `count` bytes (at most 46 delivered) of the chip id.
    bool ReadChipId(uint8_t* buffer, uint32_t count);
    // Erases `size` bytes from `address`: done as soon as its answer comes; without one within
    // the settle time, re-sends the request while no matching answer comes. An answer that comes
    // later is still waited for, up to kEraseAnswerBoundMs after the first request. Each request
    // the pad took makes it erase again: the exchange ends once every request sent is answered.
    bool EraseFlash(uint32_t address, uint32_t size);
    // Erases with a single request and a long wait for its answer (group chips): done as soon as
    // the answer comes, polled for after the settle time.
    bool EraseFlashPolled(uint32_t address, uint32_t size);
    // The longest the tool waits for the answer to an erase request that is not polled for: from
    // the first request, and after each answer for the next request's (a pad that erases once per
    // request it took answers them one erase apart).
    static constexpr uint32_t kEraseAnswerBoundMs = 15000;
    // Writes `count` bytes (capped at 46) to `address`; `image` selects FLASH_CMD_WRITE_IMAGE.
    // Carries a CRC when the chip identified is a group chip.
    bool WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size, bool image);
    // Asks the device to run its firmware.
    bool RunFirmware();

    // ---- the chip ----
    // Reads the chip id, chooses its memory map and reads the version word there. The version
    // word when it was read, else nothing. The chip id, its map and its group come from this read
    // alone: a chip that does not say its id this time is a chip of unknown kind (id 0, the
    // default map, no CRC, no group erase), whatever an earlier read found; its pace is learnt
    // afresh too.
    std::optional<uint32_t> ReadFlashDeviceInfo();
    uint32_t ChipId() const { return m_nChipId; }
    // The chip said its id at the last read (or SetChipId named it).
    bool ChipKnown() const { return m_bChipKnown; }
    // Takes `chipId` as the chip's with its memory map, as a successful chip-id read does, for a
    // tool that knows its chip without asking.
    void SetChipId(uint32_t chipId);
    const MemoryMap& Map() const { return m_memMap; }

    // ---- the update, after the user confirmed ----
    // Erases the image area from `startAddress`, writes `image` from the map's flashBase with
    // progress, stamps `versionWord`, reads the image and the version word back when `verify`,
    // and runs the new firmware (whose answer is not relied on). A start address other than the
    // map's flashBase is not erased: the update fails before anything is sent.
    FlashUpdateResult UpdateFirmware(std::span<const uint8_t> image, uint32_t startAddress,
                                     uint32_t versionWord, IFlashProgress& progress, bool verify = true);
    // Erases the version area on group chips, then writes the 4-byte version word.
    bool WriteVersionStamp(uint32_t versionWord);
    // Reads the image area back from the map's flashBase, 46 bytes a read, and the version word
    // where the image does not hold it, and compares them with `image` and `versionWord` (which,
    // where the version word lies inside the image area, is expected there instead of the
    // image's bytes). ok false: a difference, at `address` (failedAt Verify), or a device that
    // stopped answering after it had answered a read of its image area (failedAt ReadBack, at the
    // address of the read it left unanswered); `check` Unreadable: not one read of the image area
    // was answered, and nothing was compared.
    FlashUpdateResult VerifyImage(std::span<const uint8_t> image, uint32_t versionWord,
                                  IFlashProgress& progress);

    // How long a read exchange now waits for an answer before it counts the read as failed (and a
    // write exchange's first read lasts): the channel's read time-out, or twice the longest answer
    // time the pad has shown lately when that is longer (at most kMaxAnswerWaitMs).
    uint32_t AnswerWaitMs() const;
    static constexpr uint32_t kMaxAnswerWaitMs = 1000;

  private:
    enum class Answer {
        None,   // no report in time, or the read failed
        Stray,  // a report that does not belong to the request
        Match,
    };
    // Begins an exchange of `command`: false, and nothing done, when the update running asked to
    // stop (an exchange that has begun runs to its end, so the pad is never left in the middle of
    // one). Else reads off the reports already queued, then waits for the answers still owed to
    // earlier requests of the same command (a read answer does not say which address it answers),
    // dropping them, for at most kOwedAnswerWaits answer waits after the last such request.
    bool BeginExchange(uint16_t command);
    // One read of the channel within `timeoutMs`, its report (if any) in m_recvBuf and counted
    // off the answers owed. The channel's result.
    ReadResult ReadWithin(uint32_t timeoutMs);
    Answer ReadAnswer(uint16_t command, uint32_t timeoutMs);
    // A report read: the answer it is counts off the requests of its command still owed one.
    void CountOff(const uint8_t* answer);
    // The pad answered a request `us` after it was sent, the only one of its command under way.
    void NoteAnswerTime(uint64_t us);
    // Reads answers to an erase request until one comes (true) or `deadlineUs` is reached
    // (false), dropping the others. A read that fails at once (the pad has gone) cannot mark
    // time: with `sleepIfGone` the rest of the time is slept, else the wait ends there.
    bool AwaitEraseAnswer(uint64_t deadlineUs, bool sleepIfGone);
    // After the first erase answer (the first request was sent at `firstSentUs`): waits for the
    // answers of the erase requests still owed one, each within as long as the first took (and a
    // margin) after the one before; one that does not come was not taken.
    void CollectEraseAnswers(uint64_t firstSentUs);
    template <typename Send>
    bool ReadExchange(uint16_t command, uint8_t* buffer, uint32_t count, Send send);
    // How an erase goes on when its request is not answered within the settle time.
    struct EraseStyle {
        int reads;         // reads of its answer after the settle time
        uint32_t pauseMs;  // after each read that brought none
        bool resend;       // the request goes out again after each such read
    };
    bool Erase(uint32_t address, uint32_t size, const EraseStyle& style);
    // IFlashProgress: how far the image has gone out and been read back, told to the session.
    void OnFlashProgress(uint32_t done, uint32_t total) override;
    void OnFlashVerifyProgress(uint32_t done, uint32_t total) override;

    // Requests sent whose answer has not been read, per command code.
    struct Owed {
        uint32_t count = 0;
        uint64_t lastSentUs = 0;  // when the last of them was sent
    };
    static constexpr size_t kCommandSlots = 16;  // the command codes in use are below this
    static constexpr uint32_t kOwedAnswerWaits = 4;

    CHid& m_hid;
    IClock& m_clock;
    FirmwareTransfer& m_transfer;
    IUpdateSession& m_session;
    // The running update's stop request; a token that never stops outside an update.
    std::stop_token m_stop;
    uint32_t m_nChipId = 0;
    bool m_bChipKnown = false;
    MemoryMap m_memMap = kDefaultMemoryMap;
    uint8_t m_recvBuf[64] = {};  // the last answer read
    std::array<Owed, kCommandSlots> m_owed{};
    // The longest time from a request to its answer the pad has shown lately (each answer lets
    // an earlier, longer time fade by an eighth): 0 until it has answered.
    uint64_t m_paceUs = 0;
};

}  // namespace brivon
