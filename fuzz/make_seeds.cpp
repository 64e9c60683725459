// Writes the seed corpus of every fuzz target into DIR/<target>/: firmware files from our own
// generator, well-formed and malformed, device scripts that start each update down a different
// path, transcripts of one and of two gamepads, and USB captures of each link type the replay
// takes. Usage: brivon-fuzz-seeds DIR
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/CaptureFormat.h"
#include "cli/CaptureWriter.h"
#include "ports/HidSystem.h"
#include "support/UsbCapture.h"
#include "tools/fwgen/FirmwareWriter.h"

namespace {

using brivon::fwgen::BuildFirmwareFile;
using brivon::fwgen::MakeSection;
using brivon::fwgen::PatternImage;
using brivon::fwgen::SectionPlan;
using Bytes = std::vector<uint8_t>;

bool Write(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(dir);
    return brivon::fwgen::WriteBytes((dir / name).string(), bytes);
}

std::vector<std::pair<std::string, Bytes>> FirmwareSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("one-section",
                       BuildFirmwareFile({MakeSection(137, 0, 0x08014000, 0, PatternImage(100))}));
    seeds.emplace_back("group-second",
                       BuildFirmwareFile({MakeSection(137, 0, 0x08003400, 0x3009, PatternImage(64)),
                                          MakeSection(502, 2, 0x01018000, 0x3010, PatternImage(93, 2))}));
    SectionPlan lying = MakeSection(100, 0, 0x08014000, 0x3010, PatternImage(16));
    lying.header.imageSize = 0xFFFFFFF0u;
    seeds.emplace_back("size-wraps", BuildFirmwareFile({lying}));
    SectionPlan empty = MakeSection(100, 0, 0x08014000, 0x3010, {});
    seeds.emplace_back("size-zero", BuildFirmwareFile({empty}));
    Bytes cut = BuildFirmwareFile({MakeSection(100, 0, 0x08014000, 0x3010, PatternImage(40))});
    cut.resize(27);
    seeds.emplace_back("header-cut", cut);
    std::vector<SectionPlan> many;
    for (uint32_t i = 0; i < 40; ++i) many.push_back(MakeSection(100, 0, 0, 0x5000 + i, PatternImage(3, i)));
    many.push_back(MakeSection(300, 1, 0x01018000, 0x3010, PatternImage(50)));
    seeds.emplace_back("many-sections", BuildFirmwareFile(many));
    return seeds;
}

// Device scripts: the first byte picks the device, each later byte decides the fate of the answer
// to one report the tool writes (see fuzz/FuzzBench.h).
std::vector<std::pair<std::string, Bytes>> ScriptSeeds() {
    return {
        {"faithful", {0}},
        {"second-kind", {1}},
        {"lose-first", {0, 1, 1, 1}},
        {"repeat-all", {2, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"corrupt", {3, 4, 10, 0xFF, 4, 5, 0x01, 0, 0, 4, 3, 0x80}},
        {"invent", {0, 2, 0x00, 0x16, 0x01, 0x00, 0x15, 0, 3, 0x00, 0x05, 0, 0, 0x03, 0x00}},
    };
}

// Transcripts: the first byte sets the size of the pieces the reader gets, the rest is the text.
std::vector<std::pair<std::string, Bytes>> TranscriptSeeds() {
    const std::string report(130, '0');
    const std::string one = R"({"dir":"device","device":"/dev/hidraw3","vid":"3a7e","pid":"3208","t_us":0})"
                            "\n"
                            R"({"dir":"out","report":")" +
                            report + R"(","t_us":1043})" + "\n" + R"({"dir":"in","report":")" + report +
                            R"(","t_us":2088})" + "\n";
    const std::string two = R"({"dir":"device","device":"a","vid":"3a7e","pid":"3208"})"
                            "\r\n"
                            R"({"dir":"device","device":"b","vid":"0483","pid":"5750"})"
                            "\n\n"
                            R"({"dir":"out","report":")" +
                            report + R"(","device":"b"})" + "\n" +
                            R"({"note":[1,{"x":null}],"dir":"in","report":")" + report + R"(","device":"a"})";
    const auto seed = [](uint8_t step, const std::string& text) {
        Bytes bytes{step};
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    return {{"one-pad", seed(200, one)}, {"two-pads", seed(3, two)}, {"one-byte-pieces", seed(0, two)}};
}

// ---- captures: the first byte asks for the device at 1:2 (bit 0), the rest is the file ----

namespace capture = brivon::cli::capture;
using brivon::cli::CaptureFileFormat;

// What a FILE* written in memory holds once it is closed.
struct MemoryFile {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* file = ::open_memstream(&buffer, &size);

    Bytes Close(uint8_t prefix) {
        std::fclose(file);
        Bytes bytes{prefix};
        bytes.insert(bytes.end(), buffer, buffer + size);
        std::free(buffer);
        return bytes;
    }
};

std::array<uint8_t, brivon::kHidReportSize> Report(uint8_t a, uint8_t b) {
    std::array<uint8_t, brivon::kHidReportSize> r{};
    r[1] = a;
    r[2] = b;
    return r;
}

// The tool's own capture of a flash pad's chip id request and version read (and a second pad).
Bytes WrittenCapture(CaptureFileFormat format, bool twoPads) {
    MemoryFile memory;
    const std::unique_ptr<brivon::cli::TranscriptWriter> w = brivon::cli::MakeCaptureTranscript(
        memory.file, format, 1'700'000'000'000'000, "brivon-update-cli seeds");
    w->Begin();
    const std::vector<std::string> paths = twoPads ? std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw4"}
                                                   : std::vector<std::string>{"/dev/hidraw3"};
    uint64_t t = 0;
    for (const std::string& path : paths) {
        w->Device(path, 0x3A7E, path == paths.front() ? 0x3208 : 0x5750, t);
        w->ReadOpened(path, t);
        for (uint8_t i = 0; i < 3; ++i) {
            w->Report(&path, true, Report(0x05, 0x08).data(), t += 100);
            w->Report(&path, false, Report(0x00, 0x05).data(), t += 250);
        }
        w->ReadClosed(path, t += 10);
    }
    return memory.Close(0);
}

// A pad at 1:2 of the link types the tool does not write, laid out as the test suite lays out a
// machine's traffic (tests/support/UsbCapture.h): usbmon's 48-byte header, usbmon without the
// pad's enumeration (the seed then asks for 1:2), USBPcap with a report written as SET_REPORT.
Bytes HandMadeCapture(int link, bool enumerated) {
    namespace usb = brivon::test::usb;
    usb::Capture c(link);
    if (enumerated) c.Enumerate(2, 0x3A7E, 0x5750, 0);
    const uint64_t poll = c.PollIn(2, 100);
    Bytes request(64, 0);
    request[0] = 5;  // a packet pad's version request: 00 16 01 00 04
    request[2] = 0x16;
    request[3] = 1;
    request[5] = 4;
    if (link == usb::kUsbPcap) {
        c.SetReport(2, 200, request);
    } else {
        c.Out(2, 200, request);
    }
    Bytes answer = request;
    answer[0] = 11;
    c.CompleteIn(poll, 2, 450, answer);
    c.CompleteIn(c.PollIn(2, 450), 2, 500, {}, usb::kUnlinked);
    Bytes bytes{static_cast<uint8_t>(enumerated ? 0 : 1)};
    const Bytes file = c.Pcap();
    bytes.insert(bytes.end(), file.begin(), file.end());
    return bytes;
}

std::vector<std::pair<std::string, Bytes>> CaptureSeeds() {
    return {
        {"written.pcapng", WrittenCapture(CaptureFileFormat::Pcapng, false)},
        {"written-two.pcap", WrittenCapture(CaptureFileFormat::Pcap, true)},
        {"usbmon48.pcap", HandMadeCapture(capture::kLinkUsbLinux, true)},
        {"no-enumeration.pcap", HandMadeCapture(capture::kLinkUsbLinuxMmapped, false)},
        {"usbpcap.pcap", HandMadeCapture(capture::kLinkUsbPcap, true)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::filesystem::path root(argv[1]);
    bool ok = true;
    for (const auto& [name, bytes] : FirmwareSeeds())
        ok = Write(root / "firmware_file_fuzzer", name, bytes) && ok;
    for (const char* target : {"packet_reports_fuzzer", "flash_reports_fuzzer"}) {
        for (const auto& [name, bytes] : ScriptSeeds()) ok = Write(root / target, name, bytes) && ok;
    }
    for (const auto& [name, bytes] : TranscriptSeeds())
        ok = Write(root / "transcript_reader_fuzzer", name, bytes) && ok;
    for (const auto& [name, bytes] : CaptureSeeds())
        ok = Write(root / "capture_reader_fuzzer", name, bytes) && ok;
    return ok ? 0 : 1;
}
