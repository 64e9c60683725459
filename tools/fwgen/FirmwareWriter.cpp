#include "tools/fwgen/FirmwareWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace brivon::fwgen {

SectionPlan MakeSection(uint16_t version, uint16_t beta, uint32_t startAddress, uint32_t chipId,
                        std::vector<uint8_t> image) {
    SectionPlan s;
    s.header.version = version;
    s.header.beta = beta;
    s.header.startAddress = startAddress;
    s.header.imageSize = static_cast<uint32_t>(image.size());
    s.header.chipId = chipId;
    s.image = std::move(image);
    return s;
}

std::vector<uint8_t> PatternImage(size_t size, uint32_t seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        image[i] = static_cast<uint8_t>((x >> 16) ^ i);
        if (image[i] == 0xFF) image[i] = 0x7F;  // erased flash reads 0xFF: keep images distinguishable
    }
    // The version word's place: flash chips that keep their version word inside the image area
    // keep it 0x34 bytes in. A build leaves it erased there, so the updater's stamp can write it.
    for (size_t i = kVersionSlotOffset; i < kVersionSlotOffset + 4 && i < size; ++i) {
        image[i] = 0xFF;
    }
    return image;
}

std::vector<uint8_t> BuildFirmwareFile(const std::vector<SectionPlan>& sections) {
    std::vector<uint8_t> file;
    for (const SectionPlan& s : sections) {
        uint8_t header[kSectionHeaderSize];
        SerializeSectionHeader(s.header, std::span<uint8_t, kSectionHeaderSize>(header));
        file.insert(file.end(), header, header + kSectionHeaderSize);
        file.insert(file.end(), s.image.begin(), s.image.end());
    }
    return file;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // By wide path on Windows: a file name outside the ANSI code page is written as it is named.
    std::ofstream out(std::filesystem::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace brivon::fwgen
