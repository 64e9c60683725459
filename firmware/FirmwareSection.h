// The firmware file format (*.dat): sections laid end to end, each a 28-byte
// header followed directly by its image. No file header, no count, no checksum.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace brivon {

inline constexpr uint32_t kSectionHeaderSize = 28;

struct FirmwareSectionHeader {
    uint16_t version = 0;       // firmware version x 100 (137 = 1.37)
    uint16_t beta = 0;          // beta number, 0 for a release
    uint32_t startAddress = 0;  // device address the image belongs to
    uint32_t imageSize = 0;     // image length in bytes
    uint32_t chipId = 0;        // chip the image is meant for
    uint8_t reserved[12] = {};  // not read

    // Bytes 0..3 as one version word: version in the low half, beta in the high half.
    uint32_t VersionWord() const {
        return static_cast<uint32_t>(version) | (static_cast<uint32_t>(beta) << 16);
    }
};

// Decodes a header from exactly 28 bytes.
FirmwareSectionHeader ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize> bytes);
// Encodes a header into exactly 28 bytes.
void SerializeSectionHeader(const FirmwareSectionHeader& header,
                            std::span<uint8_t, kSectionHeaderSize> bytes);

// Packet devices of family 0x0105 take no image older than a minimum that depends on their
// variant (0 and 1: 1.37, 2: 5.02); an image exactly at the minimum must be a release. The
// minimum version, or 0 where the device has none.
uint16_t MinimumFirmwareVersion(uint16_t family, uint8_t variant);
// 1 when such a device refuses the image `header` describes.
int BelowMinimumVersion(uint16_t family, uint8_t variant, const FirmwareSectionHeader& header);

class CFirmwareFile;

// 1 when the open file still holds `confirmed`, byte for byte, as the header at `offset`. The
// file may have been replaced after the user confirmed its version: an image that was not
// confirmed must not be sent. Leaves the file's position behind the header.
int SectionHeaderUnchanged(CFirmwareFile& file, int32_t offset, const FirmwareSectionHeader& confirmed);

// Offset of the header of the first section whose chipId equals `chipId`; -1 when the file
// cannot be opened, is empty, or holds no such section. Reads headers only, never an image.
int32_t FindFirmwareSection(const std::string& path, uint32_t chipId);

}  // namespace brivon
