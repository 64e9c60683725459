// `info FILE`: every section of a firmware file as the tools read it, and every problem that
// would keep a section from being written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "firmware/FirmwareSection.h"

namespace brivon::cli {

struct SectionInfo {
    uint64_t offset = 0;  // of the section's header in the file
    FirmwareSectionHeader header;
};

enum class ProblemKind {
    Empty,             // the file holds nothing
    HeaderCutShort,    // `have` of `need` header bytes
    HeaderUnreadable,  // the header could not be read
    ImageSizeZero,     // nothing to write
    ImagePastEnd,      // an image of `need` bytes, `have` bytes missing at the file's end
};

struct FileProblem {
    ProblemKind kind = ProblemKind::Empty;
    size_t section = 0;  // 1 for the first
    uint64_t offset = 0;
    uint64_t have = 0;
    uint64_t need = 0;
};

struct FirmwareReport {
    bool readable = false;
    std::string error;  // why the file cannot be read, in the language of the inspection
    uint64_t length = 0;
    std::vector<SectionInfo> sections;
    std::vector<FileProblem> problems;
};

FirmwareReport InspectFirmwareFile(const std::string& path, const Messages& say);

// A problem as a sentence.
std::string ProblemText(const FileProblem& problem, const Messages& say);

// The report as printed lines.
std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report,
                                              const Messages& say);

}  // namespace brivon::cli
