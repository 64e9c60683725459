/*
 * Converts section headers between their 28 bytes and a struct, and walks the sections of a file
 * by them. Next() reads the header at the walk's offset through a block buffer, remembers its raw
 * bytes and moves past the image without reading it for its own sake; SkipAlike() continues from
 * those remembered bytes. The first header problem ends the walk for good.
 */
#include "firmware/FirmwareSection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/Bytes.h"
#include "firmware/FirmwareFile.h"
#include "firmware/ParsedFirmware.h"

namespace brivon {
FirmwareSectionHeader ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize> bytes) {
    FirmwareSectionHeader h;
    h.version = GetLe16(bytes, section_header::kVersion);
    h.beta = GetLe16(bytes, section_header::kBeta);
    h.startAddress = GetLe32(bytes, section_header::kStartAddress);
    h.imageSize = GetLe32(bytes, section_header::kImageSize);
    h.chipId = GetLe32(bytes, section_header::kChipId);
    // Carried along uninterpreted, because SectionHeaderUnchanged compares all 28 bytes and a lost
    // value would look like a changed file.
    std::memcpy(h.reserved, bytes.data() + section_header::kReserved, sizeof h.reserved);
    return h;
}

void SerializeSectionHeader(const FirmwareSectionHeader& header,
                            std::span<uint8_t, kSectionHeaderSize> bytes) {
    PutLe16(bytes, section_header::kVersion, header.version);
    PutLe16(bytes, section_header::kBeta, header.beta);
    PutLe32(bytes, section_header::kStartAddress, header.startAddress);
    PutLe32(bytes, section_header::kImageSize, header.imageSize);
    PutLe32(bytes, section_header::kChipId, header.chipId);
    std::memcpy(bytes.data() + section_header::kReserved, header.reserved, sizeof header.reserved);
}

const uint8_t* CSectionWalk::HeaderBytes() {
    // A header must lie whole in the block. With empty sections from offset 0, the one at 65520
    // would end at 65548, past a 65536-byte block, so a new block is read starting at 65520.
    if (m_offset < m_blockStart || m_offset - m_blockStart + kSectionHeaderSize > m_block.size()) {
        // Both callers make sure that at least a header's length remains, so the subtraction
        // cannot wrap.
        m_block.resize(static_cast<size_t>(std::min<uint64_t>(kBlockSize, m_length - m_offset)));
        m_blockStart = m_offset;
        size_t got = 0;
        if (m_file.Seek(m_offset)) {
            while (got < m_block.size()) {
                const int32_t n =
                    m_file.Read(m_block.data() + got, static_cast<uint32_t>(m_block.size() - got));
                if (n <= 0) break;  // the file ended early (it changed) or failed to read
                got += static_cast<size_t>(n);
            }
        }
        // Keeps only the bytes really read, so a later call never takes unfilled space for file
        // content.
        m_block.resize(got);
        if (got < kSectionHeaderSize) {
            return nullptr;
        }
    }
    return m_block.data() + (m_offset - m_blockStart);
}

std::optional<FirmwareSection> CSectionWalk::Next() {
    if (m_offset >= m_length || m_problem != HeaderProblem::None) {
        return std::nullopt;
    }
    if (m_length - m_offset < kSectionHeaderSize) {
        m_problem = HeaderProblem::CutShort;
        return std::nullopt;
    }
    const uint8_t* bytes = HeaderBytes();
    if (bytes == nullptr) {
        m_problem = HeaderProblem::Unreadable;
        return std::nullopt;
    }
    // Copied because the pointer leads into the block, which the next refill overwrites.
    std::memcpy(m_last, bytes, kSectionHeaderSize);
    FirmwareSection section{m_offset,
                            ParseSectionHeader(std::span<const uint8_t, kSectionHeaderSize>(m_last))};
    m_lastImageSize = section.header.imageSize;
    // May lie past the file's end: the section is still returned, and the following call ends
    // without a problem. Whoever uses the image must compare End() with the file's length.
    m_offset = section.End();
    return section;
}

uint64_t CSectionWalk::SkipAlike() {
    uint64_t skipped = 0;
    while (m_problem == HeaderProblem::None && m_offset < m_length &&
           m_length - m_offset >= kSectionHeaderSize) {
        // Equal headers mean equal image sizes, so the last size gives this section's end before
        // its header is read. In 84 zero bytes, Next() takes the first 28 and this loop passes
        // over two more.
        const uint64_t end = m_offset + kSectionHeaderSize + m_lastImageSize;
        // One not alike, or not whole, is left to Next() with whatever problem it has.
        const uint8_t* bytes = end <= m_length ? HeaderBytes() : nullptr;
        if (bytes == nullptr || std::memcmp(bytes, m_last, kSectionHeaderSize) != 0) break;
        m_offset = end;
        ++skipped;
    }
    return skipped;
}

bool SectionHeaderUnchanged(CFirmwareFile& file, uint64_t offset, const FirmwareSectionHeader& expected) {
    uint8_t serialized[kSectionHeaderSize];
    SerializeSectionHeader(expected, std::span<uint8_t, kSectionHeaderSize>(serialized));
    uint8_t found[kSectionHeaderSize];
    if (!file.Seek(offset) ||
        file.Read(found, kSectionHeaderSize) != static_cast<int32_t>(kSectionHeaderSize)) {
        return false;
    }
    return std::memcmp(serialized, found, kSectionHeaderSize) == 0;
}

int32_t FindFirmwareSection(const std::string& path, uint32_t chipId) {
    const std::optional<CParsedFirmware> file = CParsedFirmware::Read(path);
    if (!file) {
        return -1;
    }
    const std::optional<FirmwareSection> section = file->FirstSectionFor(chipId);
    // Offset 0 is a valid find, the file's first section, so callers must test for -1.
    return section ? static_cast<int32_t>(section->offset) : -1;
}

}  // namespace brivon
