// A simulated flash-command bootloader (product id 0x3208): a chip with a sparse flash
// memory that erases, writes, reads, reports its chip id and runs its firmware, answering
// each request the way the real bootloader does. It keeps a record of every area it erased
// and wrote, so tests can prove what the tool did to the device's memory.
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
    // address of the chip's memory map (0xFFFFFFFF: that word is left erased, no valid firmware).
    // Every other byte of memory is erased.
    SimFlashDevice(uint32_t chipId, uint32_t versionWord);

    void OnOutputReport(const Report& report, std::vector<Report>& answers) override;

    void SetFaults(const FlashFaults& faults);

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
    // Writes that landed on bytes already written since their last erase (flash that was not
    // erased first). The write still takes effect, so a stamp always reads back as written.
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
    bool MissesLocked(uint16_t command);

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
        std::bitset<kPageSize> written;  // written since its last erase
    };
    uint8_t ByteLocked(uint32_t address) const;
    // Stores a byte; true when it had been written since its last erase.
    bool PutByteLocked(uint32_t address, uint8_t value);

    std::map<uint32_t, Page> m_pages;  // by page number (address / kPageSize)
    std::vector<FlashRange> m_erased;
    std::vector<FlashRange> m_written;
    std::vector<FlashRange> m_rewritten;
    int m_crcRejects = 0;
    int m_runs = 0;
    FlashFaults m_faults;
    int64_t m_seenOfIgnoreCommand = 0;
};

}  // namespace brivon::sim
