#include "firmware/FirmwareSection.h"

#include <cstdint>
#include <cstring>

#include "common/Bytes.h"
#include "firmware/FirmwareFile.h"

namespace brivon {

FirmwareSectionHeader ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize> bytes) {
    FirmwareSectionHeader h;
    h.version = GetLe16(bytes, 0);
    h.beta = GetLe16(bytes, 2);
    h.startAddress = GetLe32(bytes, 4);
    h.imageSize = GetLe32(bytes, 8);
    h.chipId = GetLe32(bytes, 12);
    std::memcpy(h.reserved, bytes.data() + 16, sizeof h.reserved);
    return h;
}

void SerializeSectionHeader(const FirmwareSectionHeader& header,
                            std::span<uint8_t, kSectionHeaderSize> bytes) {
    PutLe16(bytes, 0, header.version);
    PutLe16(bytes, 2, header.beta);
    PutLe32(bytes, 4, header.startAddress);
    PutLe32(bytes, 8, header.imageSize);
    PutLe32(bytes, 12, header.chipId);
    std::memcpy(bytes.data() + 16, header.reserved, sizeof header.reserved);
}

uint16_t MinimumFirmwareVersion(uint16_t family, uint8_t variant) {
    constexpr uint16_t kFamilyWithMinimumVersion = 0x0105;
    if (family != kFamilyWithMinimumVersion) return 0;
    if (variant == 0 || variant == 1) return 137;
    if (variant == 2) return 502;
    return 0;
}

int BelowMinimumVersion(uint16_t family, uint8_t variant, const FirmwareSectionHeader& header) {
    const uint16_t minimum = MinimumFirmwareVersion(family, variant);
    if (minimum == 0) return 0;
    return header.version < minimum || (header.version == minimum && header.beta != 0) ? 1 : 0;
}

int SectionHeaderUnchanged(CFirmwareFile& file, int32_t offset, const FirmwareSectionHeader& confirmed) {
    uint8_t expected[kSectionHeaderSize];
    SerializeSectionHeader(confirmed, std::span<uint8_t, kSectionHeaderSize>(expected));
    uint8_t found[kSectionHeaderSize];
    if (offset < 0 || file.Seek(static_cast<uint64_t>(offset)) == 0 ||
        file.Read(found, kSectionHeaderSize) != static_cast<int32_t>(kSectionHeaderSize)) {
        return 0;
    }
    return std::memcmp(expected, found, kSectionHeaderSize) == 0 ? 1 : 0;
}

int32_t FindFirmwareSection(const std::string& path, uint32_t chipId) {
    CFirmwareFile file;
    if (file.Open(path) == 0) {
        return -1;
    }
    // Offsets are 32-bit signed: a file of 2 GiB or more cannot be addressed and is not scanned.
    const int64_t length = file.GetLength();
    if (length <= 0 || length > INT32_MAX) {
        return -1;
    }
    // Offsets are kept in 64 bits so that an imageSize near 4 GiB moves the scan past the end
    // instead of wrapping back onto an earlier header: every step goes forward by at least 28.
    int64_t offset = 0;
    while (offset < length) {
        uint8_t bytes[kSectionHeaderSize];
        if (file.Seek(static_cast<uint64_t>(offset)) == 0 ||
            file.Read(bytes, kSectionHeaderSize) != static_cast<int32_t>(kSectionHeaderSize)) {
            return -1;  // a header cut short by the end of the file is no match and ends the scan
        }
        const FirmwareSectionHeader header =
            ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize>(bytes));
        if (header.chipId == chipId) {
            return static_cast<int32_t>(offset);
        }
        offset += kSectionHeaderSize + static_cast<int64_t>(header.imageSize);
    }
    return -1;
}

}  // namespace brivon
