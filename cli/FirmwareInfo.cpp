#include "cli/FirmwareInfo.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/Trace.h"
#include "common/VersionWord.h"
#include "firmware/FirmwareFile.h"

namespace brivon::cli {

FirmwareReport InspectFirmwareFile(const std::string& path, const Messages& say) {
    FirmwareReport report;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        report.error = say(Msg::IsDirectory);
        return report;
    }
    CFirmwareFile file;
    errno = 0;
    if (file.Open(path) == 0) {
        report.error = errno != 0 ? say.SystemReason(errno) : say(Msg::CannotOpenFile);
        return report;
    }
    const int64_t length = file.GetLength();
    if (length < 0) {
        report.error = say(Msg::LengthUnreadable);
        return report;
    }
    report.readable = true;
    report.length = static_cast<uint64_t>(length);
    if (report.length == 0) {
        report.problems.push_back(FileProblem{ProblemKind::Empty});
        return report;
    }
    CSectionWalk walk(file, report.length);
    for (;;) {
        const size_t number = report.sections.size() + 1;
        const std::optional<FirmwareSection> section = walk.Next();
        if (!section) {
            const uint64_t offset = walk.Offset();
            if (walk.Problem() == HeaderProblem::CutShort) {
                report.problems.push_back(FileProblem{ProblemKind::HeaderCutShort, number, offset,
                                                      report.length - offset, kSectionHeaderSize});
            } else if (walk.Problem() == HeaderProblem::Unreadable) {
                report.problems.push_back(FileProblem{ProblemKind::HeaderUnreadable, number, offset});
            }
            break;
        }
        report.sections.push_back(SectionInfo{section->offset, section->header});
        const uint64_t imageSize = section->header.imageSize;
        if (imageSize == 0) {
            report.problems.push_back(FileProblem{ProblemKind::ImageSizeZero, number, section->offset});
        }
        if (section->End() > report.length) {
            report.problems.push_back(FileProblem{ProblemKind::ImagePastEnd, number, section->offset,
                                                  section->End() - report.length, imageSize});
            break;
        }
    }
    return report;
}

std::string ProblemText(const FileProblem& p, const Messages& say) {
    const std::string number = std::to_string(p.section);
    const std::string offset = std::to_string(p.offset);
    switch (p.kind) {
        case ProblemKind::Empty:
            return say(Msg::ProblemEmpty);
        case ProblemKind::HeaderCutShort:
            return say(Msg::ProblemCutShort,
                       {number, offset, std::to_string(p.have), std::to_string(p.need)});
        case ProblemKind::HeaderUnreadable:
            return say(Msg::ProblemUnreadable, {number, offset});
        case ProblemKind::ImageSizeZero:
            return say(Msg::ProblemZero, {number, offset});
        case ProblemKind::ImagePastEnd:
            return say(Msg::ProblemPastEnd, {number, offset, std::to_string(p.need), std::to_string(p.have)});
    }
    return {};
}

std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report,
                                              const Messages& say) {
    std::vector<std::string> lines;
    lines.push_back(say(report.sections.size() == 1 ? Msg::InfoHeaderOne : Msg::InfoHeaderMany,
                        {path, std::to_string(report.length), std::to_string(report.sections.size())}));
    for (size_t i = 0; i < report.sections.size(); ++i) {
        const SectionInfo& s = report.sections[i];
        lines.push_back(say(Msg::InfoSection,
                            {std::to_string(i + 1), std::to_string(s.offset), VersionFigure(s.header.version),
                             std::to_string(s.header.beta), FormatString("%08x", s.header.startAddress),
                             std::to_string(s.header.imageSize), FormatString("%04x", s.header.chipId)}));
    }
    for (const FileProblem& problem : report.problems) {
        lines.push_back(say(Msg::InfoProblem, {ProblemText(problem, say)}));
    }
    return lines;
}

}  // namespace brivon::cli
