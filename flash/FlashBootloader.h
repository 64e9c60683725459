// CFlashBootloader: the tool's side of a flash-command bootloader, over a report channel and a
// clock. It owns what it learns of the chip (its id and memory map) and the answer buffer, runs
// the six exchanges of the protocol, identifies the chip and reads its version, and carries out
// an update once the user has confirmed an image: erase, write, version stamp, run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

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
};

// What reading the image back after the stamp showed.
enum class FlashCheck {
    Skipped,     // not asked for
    Verified,    // the image and the version word read back as they were meant to be
    Unreadable,  // the device did not answer a read of its image area or version word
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

class CFlashBootloader {
  public:
    CFlashBootloader(CHid& hid, IClock& clock);
    CFlashBootloader(const CFlashBootloader&) = delete;
    CFlashBootloader& operator=(const CFlashBootloader&) = delete;

    // ---- exchanges: 1 = success, 0 = failure ----
    // Builds one request frame and writes it; returns the channel's write result.
    int SendFlashCommand(const uint8_t* data, uint32_t count, uint32_t address, uint32_t size,
                         uint16_t command, int withCrc);
    // Reads `count` bytes (at most 46 delivered) of device memory at `address`.
    int ReadFlash(uint8_t* buffer, uint32_t count, uint32_t address);
    // Reads `count` bytes (at most 46 delivered) of the chip id.
    int ReadChipId(uint8_t* buffer, uint32_t count);
    // Erases `size` bytes from `address`: done as soon as its answer comes; without one within
    // the settle time, re-sends the request while no matching answer comes.
    int EraseFlash(uint32_t address, uint32_t size);
    // Erases with a single request and a long wait for its answer (group chips): done as soon as
    // the answer comes, polled for after the settle time.
    int EraseFlashPolled(uint32_t address, uint32_t size);
    // Writes `count` bytes (capped at 46) to `address`; `image` selects FLASH_CMD_WRITE_IMAGE.
    // Carries a CRC when the chip identified is a group chip.
    int WriteFlash(const uint8_t* data, uint32_t address, uint32_t count, uint32_t size, int image);
    // Asks the device to run its firmware.
    int RunFirmware();

    // ---- the chip ----
    // Reads the chip id, chooses its memory map and reads the version word there. The version
    // word when it was read, else nothing. The chip id, its map and its group come from this read
    // alone: a chip that does not say its id this time is a chip of unknown kind (id 0, the
    // default map, no CRC, no group erase), whatever an earlier read found.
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
    int WriteVersionStamp(uint32_t versionWord);
    // Reads the image area back from the map's flashBase, 46 bytes a read, and the version word
    // where the image does not hold it, and compares them with `image` and `versionWord` (which,
    // where the version word lies inside the image area, is expected there instead of the
    // image's bytes). ok false: a difference, at `address`; `check` Unreadable: a read was not
    // answered and the rest was not read.
    FlashUpdateResult VerifyImage(std::span<const uint8_t> image, uint32_t versionWord,
                                  IFlashProgress& progress);

  private:
    enum class Answer {
        None,   // no report in time, or the read failed
        Stray,  // a report that does not belong to the request
        Match,
    };
    // Drops the reports queued before the exchange's request: they answer earlier requests.
    void BeginExchange();
    Answer ReadAnswer(uint16_t command);
    // Reads answers to an erase request just sent until its own comes (true) or the settle time
    // after it is up (false), dropping the others.
    bool AwaitEraseAnswer();
    template <typename Send>
    int ReadExchange(uint16_t command, uint8_t* buffer, uint32_t count, Send send);

    CHid& m_hid;
    IClock& m_clock;
    uint32_t m_nChipId = 0;
    bool m_bChipKnown = false;
    MemoryMap m_memMap = kDefaultMemoryMap;
    uint8_t m_recvBuf[64] = {};  // the last answer read
};

}  // namespace brivon
