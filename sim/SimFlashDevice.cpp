/*
 * Plays the flash bootloader of a simulated gamepad: it takes 65-byte output reports and gives
 * back the answer reports. A request with the flash frame type passes through the fault rules,
 * which may swallow it, then is carried out on the memory, and its answer may be multiplied,
 * altered, held back or delayed. Memory is a sparse map of pages in which a page not held reads as
 * 0xFF. One mutex guards memory, faults, counters and logs: the public methods take it, while the
 * helpers that serve a request expect it held.
 */
#include "sim/SimFlashDevice.h"

#include <algorithm>
#include <array>

#include "common/Bytes.h"

namespace brivon::sim {
namespace {

// The bootloader's own knowledge of its chip family, kept apart from the tool's so that the
// two check each other.
constexpr uint32_t kGroupChips[] = {0x3010, 0x3011, 0x5006, 0x5111, 0x5112, 0x6006, 0x6007};
// Has a memory map of its own but is not in the group above, so its writes are accepted without a
// CRC check.
constexpr uint32_t kChip3009 = 0x3009;

bool InGroup(uint32_t chipId) {
    return std::find(std::begin(kGroupChips), std::end(kGroupChips), chipId) != std::end(kGroupChips);
}

MemoryMap MapOf(uint32_t chipId) {
    if (chipId == kChip3009) return kChip3009MemoryMap;
    if (InGroup(chipId)) return kGroupChipMemoryMap;
    return kDefaultMemoryMap;
}

// CRC-16/MODBUS, table-driven (the tool computes it bit by bit).
constexpr std::array<uint16_t, 256> MakeCrcTable() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t crc = static_cast<uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            // Shifts right with the reflected polynomial; entry 1, for example, comes out as
            // 0xC0C1 after the eight steps.
            crc = (crc & 1u) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                  : static_cast<uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

uint16_t Crc16(const uint8_t* data, uint32_t n) {
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < n; ++i) {
        // The low byte of the running value, mixed with the data byte, picks the table entry. No
        // data leaves 0xFFFF; a single zero byte gives 0x40BF.
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFFu]);
    }
    return crc;
}

// A byte of the old firmware's image: its own pattern, never erased-looking 0xFF.
uint8_t OldImageByte(uint32_t i) {
    const auto b = static_cast<uint8_t>(0xA5 ^ (i * 29) ^ (i >> 7));
    // The pattern does reach 0xFF, for example at i = 215, where 0xA5 ^ 0x5B ^ 0x01 is 0xFF and
    // 0x5A is stored instead.
    return b == 0xFF ? uint8_t{0x5A} : b;
}

// Index 0 of the report is the report id, so payload offsets start one byte later. Data bytes stay
// zero unless Serve fills them.
Report AnswerFor(uint16_t command) {
    Report r{};
    const std::span<uint8_t> payload(r.data() + 1, kHidReportSize - 1);
    payload[0] = 0x00;
    payload[1] = kFlashFrameType;
    PutLe16(payload, 2, 0);
    PutLe16(payload, flash_answer::kCommand, command);
    return r;
}

// Copies the true answer and alters a single field, so a receiver has to check that very field to
// turn the stray away.
Report StrayFrom(const Report& answer, StrayKind kind) {
    Report r = answer;
    uint8_t* payload = r.data() + 1;
    switch (kind) {
        case StrayKind::WrongCommand: {
            const std::span<uint8_t> p(payload, kHidReportSize - 1);
            PutLe16(p, flash_answer::kCommand,
                    static_cast<uint16_t>(GetLe16(p, flash_answer::kCommand) ^ 1u));
            break;
        }
        case StrayKind::WrongReportByte:
            payload[0] = 0x01;
            break;
        case StrayKind::WrongFrameType:
            payload[1] = 0x06;
            break;
        case StrayKind::WrongReservedLow:
            payload[2] = 0x01;
            break;
        case StrayKind::WrongReservedHigh:
            payload[3] = 0x01;
            break;
    }
    return r;
}

}  // namespace

SimFlashDevice::SimFlashDevice(uint32_t chipId, uint32_t versionWord)
    : m_chipId(chipId), m_group(InGroup(chipId)), m_map(MapOf(chipId)) {
    if (versionWord == 0xFFFFFFFF) {
        return;  // nothing on it: every byte erased
    }
    // The old firmware: an image of its own, with the version word where the chip keeps it.
    for (uint32_t i = 0; i < kOldImageSize; ++i) {
        // No lock is needed here, since no other thread can know the object while it is being
        // constructed.
        ProgramByteLocked(m_map.flashBase + i, OldImageByte(i));
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t at = m_map.versionAddress + i;
        Page& page = m_pages[at / kPageSize];
        // Assigned rather than programmed: programming would AND the word with any image byte
        // already at that address. The lowest byte goes first, so 0x01020304 is stored as 04 03 02
        // 01.
        page.bytes[at % kPageSize] = static_cast<uint8_t>(versionWord >> (8 * i));
        page.written.set(at % kPageSize);
    }
}

void SimFlashDevice::SetFaults(const FlashFaults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults = faults;
    // The counters restart, so fault positions count from this call. An answer still held back is
    // discarded; memory, logs, CRC rejects and runs are kept.
    m_seenOfIgnoreCommand = 0;
    m_writeRequests = 0;
    m_heldAnswers.clear();
}

void SimFlashDevice::SetEraseMs(uint32_t ms) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Widened before multiplying, as the product would overflow 32 bits above 4294967 ms.
    m_eraseUs = uint64_t{ms} * 1000;
}

// Decides whether a request goes unheard. It also advances the counters, so it must run exactly
// once per request and before Serve, which compares the write number counted here.
bool SimFlashDevice::MissesLocked(uint16_t command, const uint8_t* frame) {
    const std::span<const uint8_t> f(frame, kHidReportSize - 1);
    if (command == FLASH_CMD_CHIP_ID && m_faults.chipIdSilent) return true;
    if (command == FLASH_CMD_READ && m_faults.readProtected) {
        // Only a read within the version word is answered.
        const uint64_t address = GetLe32(f, flash_frame::kAddress);
        // Summed in 64 bits so that a read near the top of the address space cannot wrap and pass
        // the test. Two bytes from versionAddress + 2 are answered, three are not.
        const uint64_t end =
            address + std::min<uint32_t>(GetLe16(f, flash_frame::kDataLength), kFlashMaxData);
        if (address < m_map.versionAddress || end > uint64_t{m_map.versionAddress} + 4) return true;
    }
    if (command == FLASH_CMD_WRITE || command == FLASH_CMD_WRITE_IMAGE) {
        // Numbered from 1, and counted before the CRC check, so a write rejected later still uses
        // up a number.
        if (++m_writeRequests == m_faults.dropWrite) return true;
    }
    if (m_faults.ignoreRequests == 0 || (m_faults.ignoreCommand != 0 && m_faults.ignoreCommand != command)) {
        return false;
    }
    const int64_t seen = m_seenOfIgnoreCommand++;
    if (seen < m_faults.ignoreAfter) return false;
    // With ignoreAfter 2 and ignoreRequests 3, matching requests 0 and 1 are heard, 2 to 4 are
    // missed and later ones are heard again. A negative ignoreRequests never stops missing them.
    return m_faults.ignoreRequests < 0 || seen - m_faults.ignoreAfter < m_faults.ignoreRequests;
}

uint8_t SimFlashDevice::ByteLocked(uint32_t address) const {
    const auto it = m_pages.find(address / kPageSize);
    if (it == m_pages.end()) return 0xFF;
    return it->second.bytes[address % kPageSize];
}

// Returns whether the byte had already been written since its last erase. Programming 0x0F over
// 0xF0 leaves 0x00, as on real flash.
bool SimFlashDevice::ProgramByteLocked(uint32_t address, uint8_t value) {
    Page& page = m_pages[address / kPageSize];
    const uint32_t at = address % kPageSize;
    const bool before = page.written.test(at);
    page.bytes[at] &= value;  // programming clears bits; only an erase sets them again
    page.written.set(at);
    return before;
}

void SimFlashDevice::Erase(uint32_t address, uint32_t size) {
    m_erased.push_back({address, size});
    // Clamped to the end of the 32-bit space: 0xFFFFFF00 plus 0x200 ends at 2^32 instead of
    // wrapping to 0x100.
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(address) + size, uint64_t{1} << 32);
    // Starts at the page containing the address and visits held pages only, so erasing a huge
    // empty range costs little.
    auto it = m_pages.lower_bound(address / kPageSize);
    while (it != m_pages.end() && uint64_t{it->first} * kPageSize < end) {
        const uint64_t pageStart = uint64_t{it->first} * kPageSize;
        const uint64_t from = std::max<uint64_t>(pageStart, address);
        const uint64_t to = std::min<uint64_t>(pageStart + kPageSize, end);
        if (from == pageStart && to == pageStart + kPageSize) {
            it = m_pages.erase(it);  // the whole page: back to nothing held
            continue;
        }
        for (uint64_t a = from; a < to; ++a) {
            it->second.bytes[a - pageStart] = 0xFF;
            it->second.written.reset(static_cast<size_t>(a - pageStart));
        }
        ++it;
    }
}

void SimFlashDevice::Write(uint32_t address, const uint8_t* data, uint32_t n) {
    m_written.push_back({address, n});
    bool rewritten = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The call must stay left of the ||; on the right it would be skipped after the first
        // rewritten byte, leaving the rest unprogrammed.
        rewritten = ProgramByteLocked(address + i, data[i]) || rewritten;
    }
    if (rewritten) m_rewritten.push_back({address, n});
}

bool SimFlashDevice::Serve(const uint8_t* frame, uint16_t command, Report& answer) {
    const std::span<const uint8_t> f(frame, kHidReportSize - 1);
    const uint32_t dataLength = GetLe16(f, flash_frame::kDataLength);
    const uint32_t size = GetLe32(f, flash_frame::kSize);
    const uint32_t address = GetLe32(f, flash_frame::kAddress);
    answer = AnswerFor(command);
    uint8_t* answerData = answer.data() + 1 + kFlashAnswerDataOffset;
    switch (command) {
        case FLASH_CMD_WRITE:
        case FLASH_CMD_WRITE_IMAGE: {
            // Refused before the CRC is computed, which would otherwise read data past the frame.
            if (dataLength > kFlashMaxData) return false;
            const uint8_t* data = frame + flash_frame::kData;
            if (m_group && GetLe16(f, flash_frame::kCrc) != Crc16(data, dataLength)) {
                ++m_crcRejects;  // a damaged write is dropped; the tool hears nothing
                return false;
            }
            // The chosen write is answered as a success but neither stored nor logged, so only
            // reading back reveals it.
            if (m_writeRequests != m_faults.unprogrammedWrite) {
                Write(address, data, dataLength);
            }
            return true;
        }
        case FLASH_CMD_ERASE:
            Erase(address, size);
            return true;
        case FLASH_CMD_READ: {
            const uint32_t n = std::min(dataLength, kFlashMaxData);
            for (uint32_t i = 0; i < n; ++i) {
                answerData[i] = ByteLocked(address + i);
            }
            return true;
        }
        case FLASH_CMD_RUN:
            ++m_runs;
            return true;
        case FLASH_CMD_CHIP_ID: {
            uint8_t id[4];
            PutLe32(id, 0, m_chipId);
            // Copies at most four bytes, low byte first: chip 0x3009 asked for two bytes gives 09
            // 30.
            std::copy_n(id, std::min<uint32_t>(std::min(dataLength, kFlashMaxData), 4), answerData);
            return true;
        }
        default:
            return false;  // not a command of this bootloader
    }
}

void SimFlashDevice::OnOutputReport(const Report& report, std::vector<Report>& answers) {
    std::vector<TimedAnswer> timed;
    OnOutputReportTimed(report, timed);
    // Drops the delays, so here even an erase is answered at once.
    for (const TimedAnswer& a : timed) answers.push_back(a.report);
}

uint16_t FlashRequestCommand(const Report& report) {
    const std::span<const uint8_t> frame(report.data() + 1, kHidReportSize - 1);
    return frame[flash_frame::kType] == kFlashFrameType ? GetLe16(frame, flash_frame::kCommand) : uint16_t{0};
}

void SimFlashDevice::OnOutputReportTimed(const Report& report, std::vector<TimedAnswer>& answers) {
    const uint8_t* frame = report.data() + 1;
    if (frame[flash_frame::kType] != kFlashFrameType) return;
    const uint16_t command = FlashRequestCommand(report);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request that is missed, or that Serve refuses, returns before the held answers are sent;
    // they wait for the next one served.
    if (MissesLocked(command, frame)) return;
    Report answer{};
    if (!Serve(frame, command, answer)) return;
    // An answer held back goes out now, just before this request's.
    for (const Report& held : m_heldAnswers) answers.push_back({held, 0});
    m_heldAnswers.clear();

    std::vector<Report> out;
    for (int i = 0; i < m_faults.strayBeforeAnswer; ++i) {
        out.push_back(StrayFrom(answer, m_faults.strayKind));
    }
    if (m_faults.strayRequests != 0) {
        // A positive count runs down to zero, a negative one lasts. The request has been carried
        // out either way; only its true answer is replaced.
        if (m_faults.strayRequests > 0) --m_faults.strayRequests;
        out.push_back(StrayFrom(answer, m_faults.strayKind));
    } else {
        out.push_back(answer);
    }
    const bool write = command == FLASH_CMD_WRITE || command == FLASH_CMD_WRITE_IMAGE;
    if (write && m_writeRequests == m_faults.lateAnswerWrite) {
        // Strays are held along with the answer, and all go out without delay ahead of the next
        // served request's answers.
        m_heldAnswers = out;
        return;
    }
    // An erase is answered once it is done.
    const uint64_t delayUs = command == FLASH_CMD_ERASE ? m_eraseUs : 0;
    for (const Report& r : out) answers.push_back({r, delayUs});
}

std::vector<uint8_t> SimFlashDevice::ReadMemory(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint8_t> out(length, 0xFF);
    for (uint32_t i = 0; i < length; ++i) {
        out[i] = ByteLocked(address + i);
    }
    return out;
}

uint32_t SimFlashDevice::ReadWord(uint32_t address) const {
    // Takes no lock itself: ReadMemory does, and locking the same mutex twice on one thread is not
    // allowed.
    const std::vector<uint8_t> bytes = ReadMemory(address, 4);
    return GetLe32(bytes, 0);
}

// Returns a copy made under the lock, so the caller can go through it while requests are still
// being served.
std::vector<FlashRange> SimFlashDevice::Erased() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_erased;
}

std::vector<FlashRange> SimFlashDevice::Written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

std::vector<FlashRange> SimFlashDevice::Rewritten() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rewritten;
}

int SimFlashDevice::CrcRejects() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_crcRejects;
}

int SimFlashDevice::RunCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_runs;
}

}  // namespace brivon::sim
