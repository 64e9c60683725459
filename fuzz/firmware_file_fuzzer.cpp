// Fuzz target: the firmware file reader and the section lookup, then the whole choice of a
// file and the update that follows, on both bootloader families. Whatever the file holds:
// no crash, no read outside a buffer, and a device gets only the confirmed image of a section
// that lies wholly inside the file, written inside the image area and the version word.
#include <algorithm>
#include <span>

#include "fuzz/FuzzBench.h"

namespace {

using namespace brivon;
using brivon::fuzz::Bytes;

constexpr uint32_t kGroupChip = 0x3010;

FirmwareSectionHeader HeaderAt(const uint8_t* data, size_t offset) {
    return ParseSectionHeader(
        std::span<const uint8_t, kSectionHeaderSize>(data + offset, kSectionHeaderSize));
}

// The first section whose chip id is `chipId`, walked the way the file format lays sections.
int64_t ExpectedSection(const uint8_t* data, size_t size, uint32_t chipId) {
    uint64_t offset = 0;
    while (offset + kSectionHeaderSize <= size) {
        const FirmwareSectionHeader h = HeaderAt(data, offset);
        if (h.chipId == chipId) return static_cast<int64_t>(offset);
        offset += kSectionHeaderSize + uint64_t{h.imageSize};
    }
    return -1;
}

void CheckLookup(const std::string& path, const uint8_t* data, size_t size) {
    std::vector<uint32_t> chips = {kGroupChip, 0, 0xFFFFFFFF};
    if (size >= kSectionHeaderSize) chips.push_back(HeaderAt(data, 0).chipId);
    for (uint32_t chip : chips) {
        const int32_t found = FindFirmwareSection(path, chip);
        BRIVON_FUZZ_CHECK(found == ExpectedSection(data, size, chip));
    }
}

// A flash update of a group chip: the section is looked up by chip id, and must start where the
// chip keeps its image.
void FlashUpdate(const std::string& path, const uint8_t* data, size_t size) {
    test::Harness h;
    auto dev = h.AddFlashPad(kGroupChip, 300);
    fuzz::StartQuietEngine(h);
    h.EngineUpdate(path);

    const int64_t section = ExpectedSection(data, size, kGroupChip);
    const MemoryMap map = dev->Map();
    if (h.Outcome() == OutcomeKind::Upgraded) {
        BRIVON_FUZZ_CHECK(section >= 0);
        const FirmwareSectionHeader header = HeaderAt(data, static_cast<size_t>(section));
        const size_t begin = static_cast<size_t>(section) + kSectionHeaderSize;
        BRIVON_FUZZ_CHECK(header.imageSize > 0 && begin + header.imageSize <= size);
        // Only a section made to start where the chip keeps its image is written.
        BRIVON_FUZZ_CHECK(header.startAddress == map.flashBase);
        const Bytes image(data + begin, data + begin + header.imageSize);
        BRIVON_FUZZ_CHECK(dev->ReadMemory(map.flashBase, header.imageSize) == image);
        BRIVON_FUZZ_CHECK(dev->ReadWord(map.versionAddress) == header.VersionWord());
    }
    // Nothing outside the confirmed image's area and the version word.
    const uint64_t areaEnd =
        section >= 0 ? uint64_t{map.flashBase} + HeaderAt(data, static_cast<size_t>(section)).imageSize : 0;
    for (const sim::FlashRange& w : dev->Written()) {
        const bool inImage = w.address >= map.flashBase && uint64_t{w.address} + w.length <= areaEnd;
        const bool version = w.address == map.versionAddress && w.length == 4;
        BRIVON_FUZZ_CHECK(inImage || version);
    }
    for (const sim::FlashRange& e : dev->Erased()) {
        const bool inImage = e.address >= map.flashBase && uint64_t{e.address} + e.length <= areaEnd;
        const bool versionBlock = e.address == map.versionAddress && e.length == 32;
        BRIVON_FUZZ_CHECK(inImage || versionBlock);
    }
}

// A packet update: the first section is streamed.
void PacketUpdate(const std::string& path, const uint8_t* data, size_t size) {
    test::Harness h;
    auto dev = h.AddPacketPad(sim::SimPacketDevice::TypeWord(1, 0, 1), 300);
    fuzz::StartQuietEngine(h);
    h.EngineUpdate(path);

    const sim::SimPacketDevice::Status st = dev->GetStatus();
    BRIVON_FUZZ_CHECK(st.bytesBeyondImage == 0);
    if (st.infoReceived) {
        // Announced only after the file was checked: the whole first image lies in the file.
        BRIVON_FUZZ_CHECK(size >= kSectionHeaderSize);
        const FirmwareSectionHeader header = HeaderAt(data, 0);
        BRIVON_FUZZ_CHECK(header.imageSize > 0 && uint64_t{kSectionHeaderSize} + header.imageSize <= size);
        BRIVON_FUZZ_CHECK(st.imageSize == header.imageSize);
        const size_t n = std::min<size_t>(st.image.size(), header.imageSize);
        BRIVON_FUZZ_CHECK(std::equal(st.image.begin(), st.image.begin() + static_cast<std::ptrdiff_t>(n),
                                     data + kSectionHeaderSize));
    }
    if (h.Outcome() == OutcomeKind::Upgraded) {
        BRIVON_FUZZ_CHECK(st.infoReceived && st.image.size() == st.imageSize);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteScratch(data, size);
    CheckLookup(path, data, size);
    FlashUpdate(path, data, size);
    PacketUpdate(path, data, size);
    return 0;
}
