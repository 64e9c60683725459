// Placeholder until the firmware file reader lands.
#include "firmware/FirmwareSection.h"

namespace brivon {
FirmwareSectionHeader ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize>) { return {}; }
void SerializeSectionHeader(const FirmwareSectionHeader&, std::span<uint8_t, kSectionHeaderSize>) {}
int32_t FindFirmwareSection(const std::string&, uint32_t) { return -1; }
}  // namespace brivon
