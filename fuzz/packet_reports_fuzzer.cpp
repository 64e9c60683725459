// Fuzz target: the handling of the reports a packet bootloader sends. A simulated packet device
// serves the version query and two updates while the fuzzer decides, report by report, what
// the tool reads back: the true answer, none, an invented report, a corrupted or a repeated one.
// Whatever it reads: no crash, no read outside a buffer, the update ends, and the only image
// bytes sent are those of the confirmed image, in order, after its start block.
#include "fuzz/FuzzBench.h"

namespace {

using namespace brivon;
using brivon::fuzz::Bytes;

constexpr uint32_t kImageSize = 100;

const Bytes& Image() {
    static const Bytes image = fwgen::PatternImage(kImageSize, 7);
    return image;
}

const std::string& FirmwarePath() {
    static const std::string path = [] {
        const std::string p = fuzz::ScratchFile();
        const Bytes file = fwgen::BuildFirmwareFile({fwgen::MakeSection(520, 0, 0x08004000, 0, Image())});
        if (!fwgen::WriteBytes(p, file)) std::abort();
        return p;
    }();
    return path;
}

// The device kinds the verification record can name.
uint32_t TypeWord(uint8_t choice) {
    switch (choice % 5) {
        case 0:
            return sim::SimPacketDevice::TypeWord(0x0001, 0, 1);
        case 1:
            return sim::SimPacketDevice::TypeWord(0x0001, 0, 200);
        case 2:
            return sim::SimPacketDevice::TypeWord(0x0105, 2, 1);  // minimum 5.02: the file is refused
        case 3:
            return sim::SimPacketDevice::TypeWord(0x0105, 1, 1);
        default:
            return sim::SimPacketDevice::TypeWord(0x0001, 0, 7);  // not in boot mode
    }
}

// Image bytes in the data packets the tool wrote: they follow a start block and repeat the
// image from its first byte, never past its end.
void CheckSentData(const std::vector<sim::Report>& written) {
    if (std::getenv("BRIVON_FUZZ_DUMP") != nullptr) {
        for (const sim::Report& r : written)
            std::fprintf(stderr, "> %s\n", test::Hex(r.data() + 1, r[1] + 1u).c_str());
    }
    bool announced = false;
    size_t sent = 0;
    for (const sim::Report& r : written) {
        const uint8_t* frame = r.data() + 2;
        if (r[1] < 5 || frame[0] != 0x00 || frame[1] != 0x16) continue;
        if (frame[4] == 1) {
            announced = true;
            sent = 0;
        } else if (frame[4] == 0 && r[1] >= 7) {
            BRIVON_FUZZ_CHECK(announced);
            const size_t n = static_cast<size_t>(frame[5] | (frame[6] << 8));
            BRIVON_FUZZ_CHECK(n <= 32 && sent + n <= kImageSize);
            BRIVON_FUZZ_CHECK(
                std::equal(frame + 7, frame + 7 + n, Image().begin() + static_cast<std::ptrdiff_t>(sent)));
            sent += n;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = FirmwarePath();
    fuzz::ByteStream stream(data, size);
    const uint32_t typeWord = TypeWord(stream.Byte());

    test::Harness h;
    h.AddPacketPad(typeWord, 300, test::PadPlug().Hooked(fuzz::FuzzedAnswers(stream)));
    CUpdateEngine& engine = fuzz::StartQuietEngine(h);
    for (int update = 0; update < 2; ++update) {
        // As the dialog's button does: a device that has not answered as a gamepad is asked its
        // version once more; one that still has not gets no report of an update.
        if (!engine.AnsweredAsGamepad()) engine.QueryDeviceVersion();
        const bool answered = engine.AnsweredAsGamepad();
        h.EngineUpdate(path);
        BRIVON_FUZZ_CHECK(!engine.IsUpdateRunning());
        BRIVON_FUZZ_CHECK(answered || h.Written().empty());
        CheckSentData(h.Written());
    }
    return 0;
}
