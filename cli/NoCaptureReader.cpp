// A build without libpcap (the Windows tool): captures are written (cli/CaptureWriter.cpp needs
// nothing but the C library), but none is read; --replay says so.
#include "cli/CaptureReader.h"

namespace brivon::cli {

bool CanReadCaptures() {
    return false;
}

std::optional<std::vector<RecordedDevice>> ReadCapture(std::FILE* file, const CaptureRequest& /*request*/,
                                                       TranscriptProblem& problem,
                                                       std::vector<CaptureNote>& /*notes*/) {
    if (file != nullptr) std::fclose(file);
    problem = TranscriptProblem{0, Msg::CaptureUnsupported, {}, 0};
    return std::nullopt;
}

std::optional<std::vector<RecordedDevice>> ReadCaptureFile(const std::string& /*path*/,
                                                           const CaptureRequest& /*request*/,
                                                           TranscriptProblem& problem,
                                                           std::vector<CaptureNote>& /*notes*/) {
    problem = TranscriptProblem{0, Msg::CaptureUnsupported, {}, 0};
    return std::nullopt;
}

}  // namespace brivon::cli
