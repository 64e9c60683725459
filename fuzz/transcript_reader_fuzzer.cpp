// Fuzz target: the transcript reader --replay uses. Whatever the bytes: no crash, no read outside a
// buffer, memory bounded by the reader's line bound and what it keeps of each report; a refusal
// names a line the input has; what it reads names each gamepad once, no more of them than it
// takes, and reads back the same when the tool's own transcript writer writes it again. The input
// is handed over in pieces of a size the input chooses, so lines are cut at every place.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "cli/Transcript.h"
#include "cli/TranscriptReader.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace brivon::cli;

TranscriptSource PiecesOf(const std::string& text, size_t step) {
    return [&text, step, at = size_t{0}](char* buffer, size_t size) mutable -> int64_t {
        const size_t n = std::min({step, size, text.size() - at});
        std::copy_n(text.data() + at, n, buffer);
        at += n;
        return static_cast<int64_t>(n);
    };
}

// The gamepads as the tool's writer puts them: each named, then its reports, tagged with their
// gamepad when there are several (as update --all writes them).
std::string Written(const std::vector<RecordedDevice>& devices) {
    std::string text;
    for (const RecordedDevice& d : devices) {
        text += TranscriptDeviceLine(d.path, d.vendorId, d.productId, 0) + "\n";
    }
    for (const RecordedDevice& d : devices) {
        const std::string* tag = devices.size() > 1 ? &d.path : nullptr;
        for (const RecordedReport& r : d.reports) {
            text += TranscriptReportLine(r.out, r.bytes.data(), r.timeUs.value_or(0), tag) + "\n";
        }
    }
    return text;
}

// Paths of a length a system gives: written again with fields the input may have left out, their
// lines stay well inside the reader's bound.
constexpr size_t kLongestRewrittenPath = 1024;

bool SameGamepads(const std::vector<RecordedDevice>& a, const std::vector<RecordedDevice>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].path != b[i].path || a[i].vendorId != b[i].vendorId || a[i].productId != b[i].productId ||
            a[i].reports.size() != b[i].reports.size()) {
            return false;
        }
        for (size_t k = 0; k < a[i].reports.size(); ++k) {
            const RecordedReport& x = a[i].reports[k];
            const RecordedReport& y = b[i].reports[k];
            if (x.out != y.out || x.bytes != y.bytes || x.timeUs.value_or(0) != y.timeUs.value_or(0))
                return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t step = size_t{data[0]} * 37 + 1;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    TranscriptProblem problem;
    const std::optional<std::vector<RecordedDevice>> devices = ReadTranscript(PiecesOf(text, step), problem);
    if (!devices) {
        const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        BRIVON_FUZZ_CHECK(problem.line <= lines);
        return 0;
    }
    BRIVON_FUZZ_CHECK(!devices->empty() && devices->size() <= kMaxTranscriptDevices);
    std::set<std::string> paths;
    bool rewritable = true;
    for (const RecordedDevice& d : *devices) {
        BRIVON_FUZZ_CHECK(paths.insert(d.path).second);
        rewritable = rewritable && d.path.size() <= kLongestRewrittenPath;
        size_t line = d.line;
        for (const RecordedReport& r : d.reports) {
            BRIVON_FUZZ_CHECK(r.line > line);  // after its gamepad is named, in the file's order
            line = r.line;
        }
    }
    if (!rewritable) return 0;
    const std::string again = Written(*devices);
    TranscriptProblem second;
    const std::optional<std::vector<RecordedDevice>> reread = ReadTranscript(PiecesOf(again, 4096), second);
    BRIVON_FUZZ_CHECK(reread && SameGamepads(*devices, *reread));
    return 0;
}
