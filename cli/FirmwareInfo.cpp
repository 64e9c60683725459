/*
 * Turns a firmware file into a report, and the report into printed lines. InspectFirmwareFile
 * opens the file through OpenForReport, gives the open file to the parser, copies the counts, runs
 * and problems out of the parsed object and keeps that object in the report. When the file is
 * refused, `error` is set, `readable` stays false and the other fields keep their defaults, so
 * `readable` is to be tested first. FormatFirmwareReport works from the finished report alone:
 * header, sections, then problems, each worded by ProblemLine.
 */
#include "cli/FirmwareInfo.h"

#include <cerrno>

#include "cli/Charset.h"
#include "cli/FileKind.h"
#include "common/Trace.h"
#include "common/VersionWord.h"
#include "firmware/FirmwareFile.h"

namespace brivon::cli {

namespace {

// Opens the file for a report; nothing, with `report.error`, when it cannot be read.
std::unique_ptr<CFirmwareFile> OpenForReport(const std::string& path, const Messages& say,
                                             FirmwareReport& report) {
    // Looked at before it is opened, so that a FIFO is refused without waiting for a writer (and
    // on Windows CON without waiting for the console); the open checks again what it opened.
    const FileKind kind = KindOfPath(path);
    // Missing is let through to Open, whose failure branch can word the reason from errno.
    if (kind != FileKind::Regular && kind != FileKind::Missing) {
        report.error = say(kind == FileKind::Directory ? Msg::IsDirectory : Msg::NotRegularFile);
        return nullptr;
    }
    auto file = std::make_unique<CFirmwareFile>();
    // Cleared so that an older error is not told as the reason when Open fails without setting
    // errno; 0 then selects the general message.
    errno = 0;
    if (!file->Open(path)) {
        report.error = errno == EISDIR   ? say(Msg::IsDirectory)
                       : errno == ENODEV ? say(Msg::NotRegularFile)
                       : errno != 0      ? say.SystemReason(errno)
                                         : say(Msg::CannotOpenFile);
        return nullptr;
    }
    const int64_t length = file->GetLength();
    // Tested before the cast below: -1 as unsigned would be 18446744073709551615 and be reported
    // as a file too large.
    if (length < 0) {
        report.error = say(Msg::LengthUnreadable);
        return nullptr;
    }
    if (static_cast<uint64_t>(length) > kMaxFirmwareFileSize) {
        report.error = say(Msg::FileTooLarge, {std::to_string(length), std::to_string(kMaxFirmwareFileSize)});
        return nullptr;
    }
    // Set only once every check has passed, so `readable` is true exactly when a file is returned.
    report.readable = true;
    report.length = static_cast<uint64_t>(length);
    return file;
}

}  // namespace

FirmwareReport InspectFirmwareFile(const std::string& path, const Messages& say) {
    FirmwareReport report;
    std::unique_ptr<CFirmwareFile> file = OpenForReport(path, say, report);
    if (!file) {
        return report;
    }
    // The parsed object takes the file over; `file` is empty from here on.
    auto parsed =
        std::make_shared<const CParsedFirmware>(CParsedFirmware::Parse(std::move(file), report.length, path));
    report.sectionCount = parsed->SectionCount();
    report.sections = parsed->Runs();
    report.unlistedSections = parsed->UnlistedSections();
    report.problems = parsed->Problems();
    report.unlistedProblems = parsed->UnlistedProblems();
    // Moved last, because the copies above still read through `parsed`.
    report.parsed = std::move(parsed);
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
            // Need comes before have here, the reverse of HeaderCutShort: the values go by
            // position, so each order belongs to its message.
            return say(Msg::ProblemPastEnd, {number, offset, std::to_string(p.need), std::to_string(p.have)});
    }
    return {};
}

std::string ProblemLine(const FileProblem& problem, const Messages& say) {
    const std::string text = ProblemText(problem, say);
    // `count` includes the problem just told: a run of 5 is reported as the text and 4 more.
    return problem.count > 1 ? say(Msg::ProblemRepeated, {text, std::to_string(problem.count - 1)}) : text;
}

std::vector<std::string> FormatFirmwareReport(const std::string& path, const FirmwareReport& report,
                                              const Messages& say) {
    std::vector<std::string> lines;
    lines.push_back(say(report.sectionCount == 1 ? Msg::InfoHeaderOne : Msg::InfoHeaderMany,
                        {Outside(path), std::to_string(report.length), std::to_string(report.sectionCount)}));
    // The number, from 1, of the first section in the current run: runs of 1, 3 and 2 sections
    // start at 1, 2 and 5.
    uint64_t number = 1;
    for (const SectionInfo& s : report.sections) {
        lines.push_back(
            say(Msg::InfoSection,
                {std::to_string(number), std::to_string(s.offset), VersionFigure(s.header.version),
                 std::to_string(s.header.beta), FormatString("%08x", s.header.startAddress),
                 std::to_string(s.header.imageSize), FormatString("%04x", s.header.chipId)}));
        // The line above told the run's first section, this one tells the rest: a run of 4
        // starting at 2 gives 3 to 5. The last figure is the distance from one section's start to
        // the next, header plus image.
        if (s.count > 1) {
            lines.push_back(say(Msg::InfoSectionRepeated,
                                {std::to_string(number + 1), std::to_string(number + s.count - 1),
                                 std::to_string(kSectionHeaderSize + s.header.imageSize)}));
        }
        number += s.count;
    }
    if (report.unlistedSections > 0) {
        lines.push_back(say(Msg::InfoSectionsUnlisted, {std::to_string(report.unlistedSections)}));
    }
    for (const FileProblem& problem : report.problems) {
        lines.push_back(say(Msg::InfoProblem, {ProblemLine(problem, say)}));
    }
    if (report.unlistedProblems > 0) {
        lines.push_back(say(Msg::InfoProblemsUnlisted, {std::to_string(report.unlistedProblems)}));
    }
    return lines;
}

}  // namespace brivon::cli
