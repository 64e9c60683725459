// Fuzz target: the capture reader --replay uses for pcap and pcapng files (libpcap under it).
// Whatever the bytes: no crash, no read outside a frame, memory bounded by what the reader keeps of
// each report; what it reads is gamepads that each hold reports, in the order of their frames, no
// more gamepads than it takes, and the tool's own capture writer writes them into a capture that
// reads back as the same reports at the same times. The first byte asks (bit 0) for the device at
// 1:2 as --device 1:2 does; the rest is the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "cli/CaptureReader.h"
#include "cli/CaptureWriter.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace brivon::cli;

std::optional<std::vector<RecordedDevice>> Read(const uint8_t* data, size_t size,
                                                const CaptureRequest& request) {
    std::FILE* file = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return std::nullopt;
    TranscriptProblem problem;
    std::vector<CaptureNote> notes;
    return ReadCapture(file, request, problem, notes);
}

// The gamepads as the tool's capture writer puts them, each from time 0.
std::vector<uint8_t> Written(const std::vector<RecordedDevice>& devices) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* sink = ::open_memstream(&buffer, &size);
    BRIVON_FUZZ_CHECK(sink != nullptr);
    {
        const std::unique_ptr<TranscriptWriter> writer =
            MakeCaptureTranscript(sink, CaptureFileFormat::Pcapng, 0, "brivon-update-cli fuzz");
        BRIVON_FUZZ_CHECK(writer->Begin() == 0);
        for (const RecordedDevice& d : devices) {
            BRIVON_FUZZ_CHECK(writer->Device(d.path, d.vendorId, d.productId, 0) == 0);
            BRIVON_FUZZ_CHECK(writer->ReadOpened(d.path, 0) == 0);
            for (const RecordedReport& r : d.reports) {
                BRIVON_FUZZ_CHECK(writer->Report(&d.path, r.out, r.bytes.data(), r.timeUs.value_or(0)) == 0);
            }
        }
    }
    std::fclose(sink);
    std::vector<uint8_t> bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

bool SameReports(const std::vector<RecordedDevice>& a, const std::vector<RecordedDevice>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].vendorId != b[i].vendorId || a[i].productId != b[i].productId ||
            a[i].reports.size() != b[i].reports.size()) {
            return false;
        }
        for (size_t k = 0; k < a[i].reports.size(); ++k) {
            const RecordedReport& x = a[i].reports[k];
            const RecordedReport& y = b[i].reports[k];
            if (x.out != y.out || x.bytes != y.bytes || x.timeUs != y.timeUs) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    CaptureRequest request;
    if ((data[0] & 1) != 0) {
        request.device = brivon::cli::capture::BusAddress{1, 2};
        request.devicePath = "1:2";
    }
    const std::optional<std::vector<RecordedDevice>> devices = Read(data + 1, size - 1, request);
    if (!devices) return 0;
    BRIVON_FUZZ_CHECK(!devices->empty() && devices->size() <= kMaxTranscriptDevices);
    BRIVON_FUZZ_CHECK(!request.device || devices->size() == 1);
    for (const RecordedDevice& d : *devices) {
        BRIVON_FUZZ_CHECK(d.frames && !d.path.empty() && !d.reports.empty());
        size_t frame = 0;
        for (const RecordedReport& r : d.reports) {
            BRIVON_FUZZ_CHECK(r.line > frame && r.timeUs.has_value() && r.bytes[0] == 0);
            frame = r.line;
        }
    }
    const std::vector<uint8_t> again = Written(*devices);
    const std::optional<std::vector<RecordedDevice>> reread = Read(again.data(), again.size(), {});
    BRIVON_FUZZ_CHECK(reread && SameReports(*devices, *reread));
    return 0;
}
