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

}  // namespace

std::optional<uint32_t> CFlashBootloader::ReadFlashDeviceInfo() {
    m_memMap = kDefaultMemoryMap;
    uint8_t chipId[4] = {};
    if (ReadChipId(chipId, sizeof chipId) != 0) {
        m_nChipId = GetLe32(chipId, 0);
        m_memMap = MemoryMapOf(m_nChipId);
    }
    // A chip that did not say what it is keeps the chip id read before and gets the default
    // map; its version is still read.
    uint8_t version[4] = {};
    if (ReadFlash(version, sizeof version, m_memMap.versionAddress) == 0) {
        return std::nullopt;
    }
    return GetLe32(version, 0);
}

int CFlashBootloader::WriteVersionStamp(uint32_t versionWord) {
    if (IsGroupChip(m_nChipId) != 0 && EraseFlashPolled(m_memMap.versionAddress, kVersionEraseSize) == 0) {
        return 0;
    }
    uint8_t word[4];
    PutLe32(word, 0, versionWord);
    return WriteFlash(word, m_memMap.versionAddress, sizeof word, sizeof word, 0);
}

FlashUpdateResult CFlashBootloader::UpdateFirmware(std::span<const uint8_t> image, uint32_t startAddress,
                                                   uint32_t versionWord, IFlashProgress& progress) {
    FlashUpdateResult result;
    const auto size = static_cast<uint32_t>(image.size());
    const int erased =
        IsGroupChip(m_nChipId) != 0 ? EraseFlashPolled(startAddress, size) : EraseFlash(startAddress, size);
    if (erased == 0) {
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
        while (WriteFlash(chunk, m_memMap.flashBase + offset, n, size, 1) == 0) {
            if (++retries > kChunkWriteRetries) {
                result.failedAt = FlashStep::Write;
                result.address = m_memMap.flashBase + offset;
                return result;
            }
        }
        offset += n;
        progress.OnFlashProgress(offset, size);
    }

    if (WriteVersionStamp(versionWord) == 0) {
        result.failedAt = FlashStep::Stamp;
        result.address = m_memMap.versionAddress;
        return result;
    }
    RunFirmware();  // the device may restart before it answers: not a failure
    result.ok = true;
    return result;
}

}  // namespace brivon
