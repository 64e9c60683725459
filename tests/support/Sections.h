// Firmware sections and files made for a test with our own generator: a section made for a chip,
// one whose header lies about its image's size, and a file cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "flash/FlashProtocol.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace brivon::test {

// A section of `imageSize` pattern bytes (seeded with the version) made for `chipId`: it starts
// where that chip keeps its image.
inline fwgen::SectionPlan Section(uint16_t version, uint16_t beta, uint32_t chipId = 0,
                                  size_t imageSize = 300) {
    return fwgen::MakeSection(version, beta, MemoryMapOf(chipId).flashBase, chipId,
                              fwgen::PatternImage(imageSize, version));
}

// A section for `chipId` whose header states `declaredSize` while `realSize` bytes follow it.
inline fwgen::SectionPlan LyingSection(uint32_t chipId, uint32_t declaredSize, size_t realSize) {
    fwgen::SectionPlan s = Section(137, 0, chipId, realSize);
    s.header.imageSize = declaredSize;
    return s;
}

// The first `keep` bytes of `bytes`.
inline std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
    bytes.resize(keep);
    return bytes;
}

}  // namespace brivon::test
