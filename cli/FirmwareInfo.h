// `info FILE`: every section of a firmware file as the tools read it, and every problem that
// would keep a section from being written whole. `update FILE` reads its file the same way, once,
// before it touches a pad: the update and a refusal's account of the file use what was read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/Messages.h"
#include "firmware/ParsedFirmware.h"

namespace brivon::cli {

// Sections alike laid end to end (a run of zeros reads as one empty section every 28 bytes): told
// once, with their number.
using SectionInfo = SectionRun;

struct FirmwareReport {
    bool readable = false;
    std::string error;  // why the file cannot be read, in the language of the inspection
    uint64_t length = 0;
    uint64_t sectionCount = 0;          // every section, those of the runs included
    std::vector<SectionInfo> sections;  // runs of alike sections once
    uint64_t unlistedSections = 0;      // sections past the runs kept, counted only
    std::vector<FileProblem> problems;
    uint64_t unlistedProblems = 0;  // problems past the runs kept, counted only
    // The file as it was read, kept open for the image an update takes (readable reports only).
    std::shared_ptr<const CParsedFirmware> parsed;
};

// The file, when it opens, is a regular file and is not far larger than any firmware file: every
// section and every problem, in memory that does not grow with the file (runs of alike sections
// and problems are kept once, counted; past a thousand runs the rest is counted only), read once.
FirmwareReport InspectFirmwareFile(const std::string& path, const Messages& say);

// A problem as a sentence, and with the count of its run.
std::string ProblemText(const FileProblem& problem, const Messages& say);
std::string ProblemLine(const FileProblem& problem, const Messages& say);

// The report as printed lines.
std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report,
                                              const Messages& say);

}  // namespace brivon::cli
