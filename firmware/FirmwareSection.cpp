#include "firmware/FirmwareSection.h"

#include <cstring>

#include "common/Bytes.h"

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

void SerializeSectionHeader(const FirmwareSectionHeader& header, std::span<uint8_t, kSectionHeaderSize> bytes) {
    PutLe16(bytes, 0, header.version);
    PutLe16(bytes, 2, header.beta);
    PutLe32(bytes, 4, header.startAddress);
    PutLe32(bytes, 8, header.imageSize);
    PutLe32(bytes, 12, header.chipId);
    std::memcpy(bytes.data() + 16, header.reserved, sizeof header.reserved);
}

// Placeholder until the section lookup lands.
int32_t FindFirmwareSection(const std::string&, uint32_t) { return -1; }

}  // namespace brivon
