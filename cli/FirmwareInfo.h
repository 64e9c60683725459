// `info FILE`: every section of a firmware file as the tools read it, and every problem that
// would keep a section from being written whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/FirmwareSection.h"

namespace brivon::cli {

struct SectionInfo {
    uint64_t offset = 0;  // of the section's header in the file
    FirmwareSectionHeader header;
};

struct FirmwareReport {
    bool readable = false;
    std::string error;  // why the file cannot be read
    uint64_t length = 0;
    std::vector<SectionInfo> sections;
    std::vector<std::string> problems;
};

FirmwareReport InspectFirmwareFile(const std::string& path);

// The report as printed lines.
std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report);

}  // namespace brivon::cli
