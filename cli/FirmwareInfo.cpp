#include "cli/FirmwareInfo.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/Trace.h"
#include "common/VersionWord.h"
#include "firmware/FirmwareFile.h"

namespace brivon::cli {

FirmwareReport InspectFirmwareFile(const std::string& path) {
    FirmwareReport report;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        report.error = "is a directory";
        return report;
    }
    CFirmwareFile file;
    errno = 0;
    if (file.Open(path) == 0) {
        report.error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return report;
    }
    const int64_t length = file.GetLength();
    if (length < 0) {
        report.error = "its length cannot be read";
        return report;
    }
    report.readable = true;
    report.length = static_cast<uint64_t>(length);
    if (report.length == 0) {
        report.problems.push_back("the file is empty: it holds no section");
        return report;
    }
    CSectionWalk walk(file, report.length);
    for (;;) {
        const size_t number = report.sections.size() + 1;
        const std::optional<FirmwareSection> section = walk.Next();
        if (!section) {
            const unsigned long long offset = walk.Offset();
            if (walk.Problem() == HeaderProblem::CutShort) {
                report.problems.push_back(
                    FormatString("section %zu at offset %llu: header cut short (%llu of %u bytes)", number,
                                 offset, report.length - offset, kSectionHeaderSize));
            } else if (walk.Problem() == HeaderProblem::Unreadable) {
                report.problems.push_back(
                    FormatString("section %zu at offset %llu: the header cannot be read", number, offset));
            }
            break;
        }
        report.sections.push_back(SectionInfo{section->offset, section->header});
        const unsigned long long offset = section->offset;
        const uint64_t imageSize = section->header.imageSize;
        if (imageSize == 0) {
            report.problems.push_back(
                FormatString("section %zu at offset %llu: image size 0 (nothing to write)", number, offset));
        }
        if (section->End() > report.length) {
            report.problems.push_back(
                FormatString("section %zu at offset %llu: image of %llu bytes runs past the end of the file "
                             "(%llu bytes missing)",
                             number, offset, static_cast<unsigned long long>(imageSize),
                             static_cast<unsigned long long>(section->End() - report.length)));
            break;
        }
    }
    return report;
}

std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report) {
    std::vector<std::string> lines;
    lines.push_back(FormatString("%s: %llu bytes, %zu section%s", path.c_str(),
                                 static_cast<unsigned long long>(report.length), report.sections.size(),
                                 report.sections.size() == 1 ? "" : "s"));
    for (size_t i = 0; i < report.sections.size(); ++i) {
        const SectionInfo& s = report.sections[i];
        lines.push_back(
            FormatString("section %zu: offset %llu, version %s, beta %u, start address 0x%08x, "
                         "image size %u, chip id 0x%04x",
                         i + 1, static_cast<unsigned long long>(s.offset),
                         VersionFigure(s.header.version).c_str(), static_cast<unsigned>(s.header.beta),
                         s.header.startAddress, s.header.imageSize, s.header.chipId));
    }
    for (const std::string& problem : report.problems) {
        lines.push_back("problem: " + problem);
    }
    return lines;
}

}  // namespace brivon::cli
