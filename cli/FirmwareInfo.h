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
    // Sections alike laid end to end from here (a run of zeros reads as one empty section every
    // 28 bytes): told once, with their number.
    uint64_t count = 1;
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
    uint64_t count = 1;  // the same problem in this many sections in a row, from `section` on
};

struct FirmwareReport {
    bool readable = false;
    std::string error;  // why the file cannot be read, in the language of the inspection
    uint64_t length = 0;
    uint64_t sectionCount = 0;          // every section, those of the runs included
    std::vector<SectionInfo> sections;  // runs of alike sections once
    std::vector<FileProblem> problems;
};

// What `update` needs to know before it touches a pad: the file opens, is a regular file and is
// not far larger than any firmware file. No section is read.
FirmwareReport CheckFirmwareFile(const std::string& path, const Messages& say);
// All of it, for `info`: every section and every problem, in memory that does not grow with
// the file (runs of alike sections and problems are kept once, counted).
FirmwareReport InspectFirmwareFile(const std::string& path, const Messages& say);

// A problem as a sentence, and with the count of its run.
std::string ProblemText(const FileProblem& problem, const Messages& say);
std::string ProblemLine(const FileProblem& problem, const Messages& say);

// The report as printed lines.
std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report,
                                              const Messages& say);

}  // namespace brivon::cli
