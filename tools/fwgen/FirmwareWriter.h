// Writes firmware files (*.dat) from images and header values: well-formed ones
// for demos and benchmarks, and deliberately malformed ones for tests. Every
// firmware file the project uses is made here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareSection.h"

namespace brivon::fwgen {

struct SectionPlan {
    FirmwareSectionHeader header;  // written as given: imageSize may disagree with image on purpose
    std::vector<uint8_t> image;
};

// A section whose imageSize is the image's length.
SectionPlan MakeSection(uint16_t version, uint16_t beta, uint32_t startAddress, uint32_t chipId,
                        std::vector<uint8_t> image);

// Where an image keeps its version word on chips that keep it inside the image area.
inline constexpr size_t kVersionSlotOffset = 0x34;

// A recognisable image: byte i is a function of i and seed, never 0xFF, except the four bytes of
// the version word's place, which are left erased (0xFF) as a build leaves them for the stamp.
std::vector<uint8_t> PatternImage(size_t size, uint32_t seed = 1);

// The sections end to end, headers and images as given.
std::vector<uint8_t> BuildFirmwareFile(const std::vector<SectionPlan>& sections);

// Writes bytes to a file; false (with nothing promised about the file) on failure.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace brivon::fwgen
