// Fuzz target: the handling of the answers a flash-command bootloader sends. A simulated chip
// serves the chip id and version reads and two updates while the fuzzer decides, report by
// report, what the tool reads back: the true answer, none, an invented report, a corrupted or a
// repeated one. Whatever it reads: no crash, no read outside a buffer, every update ends,
// nothing is erased or written outside the image area and the version word of the chip the
// tool believes it talks to, and an upgrade read back holds the image with its version word.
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
        // Each update is held to the chip it read at its own start.
        const size_t writtenBefore = dev->Written().size();
        const size_t erasedBefore = dev->Erased().size();
        h.EngineUpdate(path);
        BRIVON_FUZZ_CHECK(!engine.IsUpdateRunning());

        const MemoryMap map = EngineParts::Flash(engine).Map();
        const uint64_t imageEnd = uint64_t{map.flashBase} + kImageSize;
        // Only the image area and the version word of the chip the tool believes in are touched:
        // a section made for another address is refused, so the erase covers what is written.
        const std::vector<sim::FlashRange> written = dev->Written();
        const std::vector<sim::FlashRange> erased = dev->Erased();
        for (size_t i = writtenBefore; i < written.size(); ++i) {
            const sim::FlashRange& w = written[i];
            BRIVON_FUZZ_CHECK(Inside(w, map.flashBase, imageEnd) ||
                              (w.address == map.versionAddress && w.length == 4));
        }
        for (size_t i = erasedBefore; i < erased.size(); ++i) {
            const sim::FlashRange& e = erased[i];
            BRIVON_FUZZ_CHECK(
                Inside(e, map.flashBase, imageEnd) ||
                Inside(e, map.versionAddress, uint64_t{map.versionAddress} + kVersionEraseBlock));
        }
        // An upgrade that was read back left the image and the stamp where the tool wrote them,
        // whatever answers it was given on the way. One that was not read back is one whose
        // device did not answer a read of its image: the outcome says so.
        const std::optional<UpdateOutcome> outcome = engine.LastOutcome();
        BRIVON_FUZZ_CHECK(outcome.has_value());
        if (outcome->kind == OutcomeKind::Upgraded) {
            BRIVON_FUZZ_CHECK(outcome->verification != Verification::NotDone);
        }
        if (outcome->kind == OutcomeKind::Upgraded && outcome->verification == Verification::Verified) {
            Bytes expected = Image();
            if (map.versionAddress >= map.flashBase && map.versionAddress + 4 <= imageEnd) {
                // The chip keeps its version word inside the image area: the stamp overwrites it.
                PutLe32(expected, map.versionAddress - map.flashBase, 520);
            }
            BRIVON_FUZZ_CHECK(dev->ReadMemory(map.flashBase, kImageSize) == expected);
            BRIVON_FUZZ_CHECK(dev->ReadWord(map.versionAddress) == 520);
            BRIVON_FUZZ_CHECK(outcome->versionOnDevice == std::optional<uint32_t>(520));
        }
    }
    return 0;
}
