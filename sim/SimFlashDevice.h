// A simulated flash-command bootloader (product id 0x3208): a chip with a sparse flash
// memory that erases, writes, reads, reports its chip id and runs its firmware, answering
// each request the way the real bootloader does. Its memory behaves as flash does: it starts
// out holding the old firmware, a write can only clear bits of what is there (so a write over
// flash that was not erased leaves the two ANDed), and an erase is answered once it is done. It
// keeps a record of every area it erased and wrote, so tests can prove what the tool did to the
// device's memory.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "flash/FlashProtocol.h"
#include "sim/SimHidSystem.h"

namespace brivon::sim {

// The command code of the flash request `report` (report id first) carries, as the bootloader reads
// it; 0 for a report that is no flash request (its frame type is not 0x05).
uint16_t FlashRequestCommand(const Report& report);

// How a stray answer differs from the answer its request should have had.
enum class StrayKind {
    WrongCommand,       // a well-formed answer carrying another command code (the request's code XOR 1)
    WrongReportByte,    // byte 0 is not 0x00
    WrongFrameType,     // byte 1 is not 0x05
    WrongReservedLow,   // byte 2 is not 0
    WrongReservedHigh,  // byte 3 is not 0
};

// Protocol-level misbehaviour (transport faults such as silence, unplugging and latency are
// SimFaults of the simulated HID system). Counts start when the faults are set.
struct FlashFaults {
    StrayKind strayKind = StrayKind::WrongCommand;
    // The next N requests are carried out, but their answer is replaced by a stray one
    // (-1 = every request).
    int64_t strayRequests = 0;
    // Every answer the device gives is preceded by this many stray answers.
    int strayBeforeAnswer = 0;
    // Requests the device misses: neither carried out nor answered. Of the requests with
    // command code `ignoreCommand` (0 = any command), the first `ignoreAfter` are served, then the
    // next `ignoreRequests` are missed (-1 = all from then on).
    uint16_t ignoreCommand = 0;
    int64_t ignoreAfter = 0;
    int64_t ignoreRequests = 0;
    // Never answers a chip-id request (and is then updated as a chip of unknown kind).
    bool chipIdSilent = false;
    // Write requests (both write commands) counted from 1: the answer to write number
    // `lateAnswerWrite` is held back and sent just before the answer to the next request the
    // device answers, long after the tool stopped waiting for it; write number `dropWrite` is
    // lost: neither carried out nor answered. 0 = none.
    int64_t lateAnswerWrite = 0;
    int64_t dropWrite = 0;
    // Write number `unprogrammedWrite` is answered as done but leaves the flash as it was (a worn
    // cell, a bootloader bug): only reading the memory back can tell. 0 = none.
    int64_t unprogrammedWrite = 0;
    // Answers no read request but one that lies within the version word.
    bool readProtected = false;
};

// An address range of the device's memory.
struct FlashRange {
    uint32_t address = 0;
    uint32_t length = 0;
    bool operator==(const FlashRange&) const = default;
};

class SimFlashDevice final : public ISimDeviceModel {
  public:
    // A chip and the version word its firmware carries, stored little-endian at the version
    // address of the chip's memory map, beside the old firmware's image of kOldImageSize bytes
    // at the map's flashBase. 0xFFFFFFFF: no valid firmware, every byte is erased.
    SimFlashDevice(uint32_t chipId, uint32_t versionWord);

    static constexpr uint32_t kOldImageSize = 4096;

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override;
    void OnOutputReportTimed(const Report& report, std::vector<TimedAnswer>& answers) override;

    void SetFaults(const FlashFaults& faults);
    // How long an erase takes: its answer comes this long after the request (0 = at once).
    void SetEraseMs(uint32_t ms);

    uint32_t ChipId() const { return m_chipId; }
    bool IsGroup() const { return m_group; }
    // Where this chip keeps its image and version word.
    MemoryMap Map() const { return m_map; }

    // Memory as the chip holds it now (erased bytes read 0xFF).
    std::vector<uint8_t> ReadMemory(uint32_t address, uint32_t length) const;
    uint32_t ReadWord(uint32_t address) const;
    // Every erase and every write carried out, in order (a write's length is its data bytes).
    std::vector<FlashRange> Erased() const;
    std::vector<FlashRange> Written() const;
    // Writes that landed on bytes not erased (written since their last erase, or the old
    // firmware never erased). Such bytes keep only the bits that both old and new value have.
    std::vector<FlashRange> Rewritten() const;
    // Writes of a group chip refused because their CRC did not match their data.
    int CrcRejects() const;
    // How many run commands were carried out.
    int RunCount() const;

  private:
    void Erase(uint32_t address, uint32_t size);
    void Write(uint32_t address, const uint8_t* data, uint32_t n);
    // False when the request is not carried out and gets no answer.
    bool Serve(const uint8_t* frame, uint16_t command, Report& answer);
    bool MissesLocked(uint16_t command, const uint8_t* frame);

    const uint32_t m_chipId;
    const bool m_group;
    const MemoryMap m_map;

    mutable std::mutex m_mutex;
    // Memory in pages of 4 KiB, each made when a byte of it is first written: a 1 MiB image costs
    // 256 pages rather than a million entries. An absent page and an unwritten byte read erased.
    static constexpr uint32_t kPageSize = 4096;
    struct Page {
        Page() { bytes.fill(0xFF); }
        std::array<uint8_t, kPageSize> bytes;
        std::bitset<kPageSize> written;  // not erased: written since its last erase
    };
    uint8_t ByteLocked(uint32_t address) const;
    // Programs a byte as flash does (only bits that are set can be cleared); true when it was
    // not erased before.
    bool ProgramByteLocked(uint32_t address, uint8_t value);

    std::map<uint32_t, Page> m_pages;  // by page number (address / kPageSize)
    std::vector<FlashRange> m_erased;
    std::vector<FlashRange> m_written;
    std::vector<FlashRange> m_rewritten;
    int m_crcRejects = 0;
    int m_runs = 0;
    FlashFaults m_faults;
    int64_t m_seenOfIgnoreCommand = 0;
    int64_t m_writeRequests = 0;        // write requests seen since the faults were set
    std::vector<Report> m_heldAnswers;  // late answers, sent before the next answer
    uint64_t m_eraseUs = 0;
};

}  // namespace brivon::sim
