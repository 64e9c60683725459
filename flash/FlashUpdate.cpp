// Which chip a flash-command device is and which version it holds, and the update once the user
// has confirmed an image: erase the image area, write the image in chunks while the progress
// advances, stamp the new version word, run the new firmware.
#include <algorithm>
#include <cstring>

#include "common/Bytes.h"
#include "flash/FlashBootloader.h"

namespace brivon {
namespace {

// A chunk whose write exchange fails is sent again at most this many times before the update
// ends. One exchange already reads up to 20 answers (200 ms at the transfer read time-out), so
// three more sends ride out a bootloader that was briefly busy or lost one report, while a device
// that has stopped answering ends the update within a second instead of never.
constexpr int kChunkWriteRetries = 3;

// The version word is erased in a block of this size on group chips, where it lies outside the
// image area.
constexpr uint32_t kVersionEraseSize = 32;

// A part of the image that reads back different is read this many times in all before the
// difference ends the update.
constexpr int kVerifyReadAttempts = 3;

}  // namespace

void CFlashBootloader::SetChipId(uint32_t chipId) {
    m_nChipId = chipId;
    m_bChipKnown = true;
    m_memMap = MemoryMapOf(chipId);
}

std::optional<uint32_t> CFlashBootloader::ReadFlashDeviceInfo() {
    // Nothing of an earlier read survives: a group chip's id beside the default map would send
    // CRC'd chunks to one chip's addresses and a group erase to another's.
    m_nChipId = 0;
    m_bChipKnown = false;
    m_memMap = kDefaultMemoryMap;
    // The pad may be another one, on a channel opened afresh: its pace is learnt from its answers,
    // and nothing is owed by it.
    m_paceUs = 0;
    m_owed = {};
    uint8_t chipId[4] = {};
    if (ReadChipId(chipId, sizeof chipId)) {
        SetChipId(GetLe32(chipId, 0));
    }
    // A chip that did not say what it is is read at the default map's version word.
    uint8_t version[4] = {};
    if (!ReadFlash(version, sizeof version, m_memMap.versionAddress)) {
        return std::nullopt;
    }
    return GetLe32(version, 0);
}

bool CFlashBootloader::WriteVersionStamp(uint32_t versionWord) {
    if (IsGroupChip(m_nChipId) && !EraseFlashPolled(m_memMap.versionAddress, kVersionEraseSize)) {
        return false;
    }
    uint8_t word[4];
    PutLe32(word, 0, versionWord);
    return WriteFlash(word, m_memMap.versionAddress, sizeof word, sizeof word, false);
}

FlashUpdateResult CFlashBootloader::VerifyImage(std::span<const uint8_t> image, uint32_t versionWord,
                                                IFlashProgress& progress) {
    FlashUpdateResult result;
    result.ok = true;  // nothing differs so far
    result.check = FlashCheck::Unreadable;
    const auto size = static_cast<uint32_t>(image.size());
    const uint32_t base = m_memMap.flashBase;
    uint8_t stamp[4];
    PutLe32(stamp, 0, versionWord);
    // What the device is meant to hold at `address`: the stamp over the image where they meet.
    auto expected = [&](uint32_t address) {
        const uint32_t fromVersion = address - m_memMap.versionAddress;
        return fromVersion < sizeof stamp ? stamp[fromVersion] : image[address - base];
    };
    // Reads `n` bytes at `address` into `bytes` and compares them. A read answer carries no
    // address: one that came later than the pad has answered so far looks like the next read's,
    // so a difference counts only once it reads the same again (each read waits first for the
    // answers owed to the reads before). 0 = unanswered, 1 = as meant, -1 = differs at `differsAt`.
    uint32_t differsAt = 0;
    bool answered = false;  // the pad has answered a read of its image area
    auto readAndCompare = [&](uint32_t address, uint32_t n, uint8_t* bytes) {
        for (int attempt = 0; attempt < kVerifyReadAttempts; ++attempt) {
            if (!ReadFlash(bytes, n, address)) {
                return 0;
            }
            answered = true;
            const uint8_t* end = bytes + n;
            const uint8_t* first = bytes;
            while (first != end && *first == expected(address + static_cast<uint32_t>(first - bytes)))
                ++first;
            if (first == end) {
                return 1;
            }
            differsAt = address + static_cast<uint32_t>(first - bytes);
        }
        return -1;
    };
    auto differs = [&](uint32_t address) {
        result.ok = false;
        result.failedAt = FlashStep::Verify;
        result.address = address;
        result.check = FlashCheck::Verified;
        return result;
    };
    // A read not answered: a pad that answers no read of its image area keeps it to itself (not
    // verified); one that answered reads and then stopped has left or fallen silent part way.
    auto unanswered = [&](uint32_t address) {
        if (answered) {
            result.ok = false;
            result.failedAt = FlashStep::ReadBack;
            result.address = address;
        }
        return result;
    };

    progress.OnFlashVerifyProgress(0, size);
    uint8_t versionRead[4] = {};
    uint32_t versionBytesRead = 0;
    uint8_t chunk[kFlashMaxData];
    for (uint32_t offset = 0; offset < size;) {
        const uint32_t n = std::min(size - offset, kFlashMaxData);
        const int read = readAndCompare(base + offset, n, chunk);
        if (read == 0) return unanswered(base + offset);
        if (read < 0) return differs(differsAt);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t fromVersion = base + offset + i - m_memMap.versionAddress;
            if (fromVersion < sizeof versionRead) {
                versionRead[fromVersion] = chunk[i];
                ++versionBytesRead;
            }
        }
        offset += n;
        progress.OnFlashVerifyProgress(offset, size);
    }
    // The version word is read on its own where the image area does not hold all of it.
    if (versionBytesRead < sizeof versionRead) {
        const int read = readAndCompare(m_memMap.versionAddress, sizeof versionRead, versionRead);
        if (read == 0) return unanswered(m_memMap.versionAddress);
        if (read < 0) return differs(differsAt);
    }
    result.check = FlashCheck::Verified;
    result.versionReadBack = GetLe32(versionRead, 0);
    return result;
}

FlashUpdateResult CFlashBootloader::UpdateFirmware(std::span<const uint8_t> image, uint32_t startAddress,
                                                   uint32_t versionWord, IFlashProgress& progress,
                                                   bool verify) {
    FlashUpdateResult result;
    const auto size = static_cast<uint32_t>(image.size());
    if (startAddress != m_memMap.flashBase) {
        // The chunks go to flashBase: an erase elsewhere would leave them on flash never erased.
        result.failedAt = FlashStep::Erase;
        result.address = startAddress;
        return result;
    }
    const bool erased =
        IsGroupChip(m_nChipId) ? EraseFlashPolled(startAddress, size) : EraseFlash(startAddress, size);
    if (!erased) {
        result.failedAt = FlashStep::Erase;
        result.address = startAddress;
        return result;
    }

    progress.OnFlashProgress(0, size);
    uint32_t offset = 0;
    uint8_t chunk[kFlashMaxData];
    while (offset < size) {
        // The last chunk ends with the image: bytes of a following section never reach the device.
        const uint32_t n = std::min(size - offset, kFlashMaxData);
        std::memcpy(chunk, image.data() + offset, n);
        int retries = 0;
        while (!WriteFlash(chunk, m_memMap.flashBase + offset, n, size, true)) {
            if (++retries > kChunkWriteRetries) {
                result.failedAt = FlashStep::Write;
                result.address = m_memMap.flashBase + offset;
                return result;
            }
        }
        offset += n;
        progress.OnFlashProgress(offset, size);
    }

    if (!WriteVersionStamp(versionWord)) {
        result.failedAt = FlashStep::Stamp;
        result.address = m_memMap.versionAddress;
        return result;
    }
    if (verify) {
        // Before the run command: a device that restarts into its firmware reads nothing back.
        const FlashUpdateResult check = VerifyImage(image, versionWord, progress);
        if (!check.ok) {
            return check;
        }
        result.check = check.check;
        result.versionReadBack = check.versionReadBack;
    }
    if (m_stop.stop_requested()) {
        // Stopped after the stamp: the read-back did not run to its end and the device was not
        // told to run its firmware, so the update is not done (a read-back cut short is no
        // unreadable image).
        result.failedAt = FlashStep::Verify;
        result.address = m_memMap.flashBase;
        return result;
    }
    RunFirmware();  // the device may restart before it answers: not a failure
    result.ok = true;
    return result;
}

}  // namespace brivon
