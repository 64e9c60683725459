// The firmware file format (*.dat): sections laid end to end, each a 28-byte header followed
// directly by its image. No file header, no count, no checksum.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brivon {

class CFirmwareFile;

inline constexpr uint32_t kSectionHeaderSize = 28;

// The largest image any supported pad can hold, generously rounded up: the largest memory map's
// room is well below it. A header that declares more is refused before anything is read or
// erased, so a file cannot make the tool hold gigabytes or "update" a pad with more than it has.
inline constexpr uint32_t kMaxImageSize = 4u << 20;
// The largest firmware file the tools read: a section for each chip, each of the largest image,
// fits many times over. A file far larger is no firmware file (a disk image, a stream of zeros)
// and is refused before its sections are walked.
inline constexpr uint64_t kMaxFirmwareFileSize = 64u << 20;

// The header, all fields little-endian and unsigned:
//   0 version (16 bits)   2 beta (16 bits)   4 start address   8 image size   12 chip id
//   16 reserved (12 bytes)
namespace section_header {
inline constexpr size_t kVersion = 0;
inline constexpr size_t kBeta = 2;
inline constexpr size_t kStartAddress = 4;
inline constexpr size_t kImageSize = 8;
inline constexpr size_t kChipId = 12;
inline constexpr size_t kReserved = 16;
}  // namespace section_header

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

// One section of a file as the walk found it.
struct FirmwareSection {
    uint64_t offset = 0;  // of its header in the file
    FirmwareSectionHeader header;
    // Where the image starts, and where the next section would.
    uint64_t ImageOffset() const { return offset + kSectionHeaderSize; }
    uint64_t End() const { return ImageOffset() + header.imageSize; }
};

// Why the walk could not read a whole header where a section should begin.
enum class HeaderProblem {
    None,
    CutShort,    // fewer than 28 bytes left in the file
    Unreadable,  // the file failed to read
};

// Walks the sections of an open file from its start: each header is read, and the walk moves
// on by 28 + imageSize (in 64 bits, so that an image size near 4 GiB moves past the end instead
// of wrapping). The file is read forward a block at a time, and headers close together (empty
// sections) come from the block in memory: a file of millions of them is walked in a few reads.
class CSectionWalk {
  public:
    // `length` is the file's length in bytes.
    CSectionWalk(CFirmwareFile& file, uint64_t length) : m_file(file), m_length(length) {}

    // The next section. Nothing at the end of the file, or when no whole header can be read where
    // the next section should begin (Problem() says why).
    std::optional<FirmwareSection> Next();
    // Passes over the sections right behind the last one Next() gave that are alike to it: the
    // same 28 header bytes, laid end to end, each whole within the file (a stretch of zeros is
    // an empty section every 28 bytes). How many it passed over.
    uint64_t SkipAlike();
    HeaderProblem Problem() const { return m_problem; }
    // Where the walk stands: the offset of the next section's header.
    uint64_t Offset() const { return m_offset; }

    static constexpr uint32_t kBlockSize = 64 * 1024;

  private:
    // The 28 header bytes at the walk's offset, from the block (read anew when it does not hold
    // them); nullptr when the file does not give them.
    const uint8_t* HeaderBytes();

    CFirmwareFile& m_file;
    uint64_t m_length;
    uint64_t m_offset = 0;
    HeaderProblem m_problem = HeaderProblem::None;
    std::vector<uint8_t> m_block;  // the file's bytes from m_blockStart
    uint64_t m_blockStart = 0;
    uint8_t m_last[kSectionHeaderSize] = {};  // the header Next() gave last, as read
    uint32_t m_lastImageSize = 0;
};

// Whether the open file still holds `expected`, byte for byte, as the header at `offset`. The
// file may have changed since its sections were read: an image whose header is not the one shown
// must not be sent. Leaves the file's position behind the header.
bool SectionHeaderUnchanged(CFirmwareFile& file, uint64_t offset, const FirmwareSectionHeader& expected);

// Offset of the header of the first section whose chipId equals `chipId`; -1 when the file
// cannot be opened, is empty, is larger than a firmware file, or holds no such section. Reads
// headers only, never an image.
int32_t FindFirmwareSection(const std::string& path, uint32_t chipId);

}  // namespace brivon
