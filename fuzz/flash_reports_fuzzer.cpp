// Fuzz target: the handling of the answers a flash-command bootloader sends. A simulated chip
// serves the chip id and version reads and two updates while the fuzzer decides, report by
// report, what the tool reads back: the true answer, none, an invented report, a corrupted or a
// repeated one. Whatever it reads: no crash, no read outside a buffer, every update ends, and
// nothing is erased or written outside the image area and the version word of the chip the
// tool believes it talks to.
#include "common/Bytes.h"
#include "fuzz/FuzzBench.h"

namespace {

using namespace brivon;
using brivon::fuzz::Bytes;

constexpr uint32_t kImageSize = 200;
constexpr uint32_t kVersionEraseBlock = 32;

uint32_t ChipId(uint8_t choice) {
    static constexpr uint32_t kChips[] = {0x3009, 0x3010, 0x5111, 0x1234};
    return kChips[choice % 4];
}

const Bytes& Image() {
    static const Bytes image = fwgen::PatternImage(kImageSize, 3);
    return image;
}

const std::string& FirmwarePath() {
    // One section for every chip above, so that each finds its own.
    static const std::string path = [] {
        const std::string p = fuzz::ScratchFile();
        std::vector<fwgen::SectionPlan> sections;
        for (uint8_t c = 0; c < 4; ++c) {
            // Each section's image belongs where that chip keeps its firmware.
            const uint32_t base = sim::SimFlashDevice(ChipId(c), 0).Map().flashBase;
            sections.push_back(fwgen::MakeSection(520, 0, base, ChipId(c), Image()));
        }
        if (!fwgen::WriteBytes(p, fwgen::BuildFirmwareFile(sections))) std::abort();
        return p;
    }();
    return path;
}

bool Inside(const sim::FlashRange& r, uint64_t begin, uint64_t end) {
    return r.address >= begin && uint64_t{r.address} + r.length <= end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FirmwarePath();
    fuzz::ByteStream stream(data, size);
    const uint32_t chip = ChipId(stream.Byte());

    test::Harness h;
    auto dev = h.AddFlashPad(chip, 300, test::PadPlug().Hooked(fuzz::FuzzedAnswers(stream)));
    CUpdateEngine& engine = fuzz::StartQuietEngine(h);
    for (int update = 0; update < 2; ++update) {
        h.EngineUpdate(path);
        BRIVON_FUZZ_CHECK(!engine.IsUpdateRunning());

        const MemoryMap map = engine.Flash().Map();
        const uint64_t imageEnd = uint64_t{map.flashBase} + kImageSize;
        // The erase starts at the start address of the section the tool chose: a group chip's own,
        // the first one for any other chip.
        const uint32_t eraseBase =
            sim::SimFlashDevice(
                IsGroupChip(engine.Flash().ChipId()) != 0 ? engine.Flash().ChipId() : ChipId(0), 0)
                .Map()
                .flashBase;
        for (const sim::FlashRange& w : dev->Written()) {
            BRIVON_FUZZ_CHECK(Inside(w, map.flashBase, imageEnd) ||
                              (w.address == map.versionAddress && w.length == 4));
        }
        for (const sim::FlashRange& e : dev->Erased()) {
            BRIVON_FUZZ_CHECK(
                Inside(e, eraseBase, uint64_t{eraseBase} + kImageSize) ||
                Inside(e, map.versionAddress, uint64_t{map.versionAddress} + kVersionEraseBlock));
        }
        // The chip the tool believes in is the chip: a completed update left the image and the stamp.
        if (h.Outcome() == OutcomeKind::Upgraded && map.flashBase == dev->Map().flashBase &&
            map.versionAddress == dev->Map().versionAddress) {
            Bytes expected = Image();
            if (map.versionAddress >= map.flashBase && map.versionAddress + 4 <= imageEnd) {
                // The chip keeps its version word inside the image area: the stamp overwrites it.
                PutLe32(expected, map.versionAddress - map.flashBase, 520);
            }
            BRIVON_FUZZ_CHECK(dev->ReadMemory(map.flashBase, kImageSize) == expected);
            BRIVON_FUZZ_CHECK(dev->ReadWord(map.versionAddress) == 520);
        }
    }
    return 0;
}
