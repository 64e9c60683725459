#include "firmware/ParsedFirmware.h"

#include <algorithm>
#include <new>

#include "firmware/FirmwareFile.h"

namespace brivon {

struct CParsedFirmware::OpenFile {
    std::mutex mutex;
    std::unique_ptr<CFirmwareFile> file;
};

namespace {

// Largest piece asked of the file in one read while an image is loaded.
constexpr uint32_t kFileReadPiece = 1u << 20;

// Leaves out the reserved bytes, so it is looser than the byte comparison in SkipAlike(): sections
// that differ only there still share a run, which keeps the first one's header.
bool SameHeader(const FirmwareSectionHeader& a, const FirmwareSectionHeader& b) {
    return a.VersionWord() == b.VersionWord() && a.startAddress == b.startAddress &&
           a.imageSize == b.imageSize && a.chipId == b.chipId;
}

}  // namespace

CParsedFirmware CParsedFirmware::Parse(CFirmwareFile& file, uint64_t length) {
    CParsedFirmware parsed;
    parsed.m_length = length;
    if (length > kMaxFirmwareFileSize) {
        parsed.m_tooLarge = true;
        return parsed;
    }
    if (length == 0) {
        parsed.AddProblem(FileProblem{ProblemKind::Empty});
        return parsed;
    }
    CSectionWalk walk(file, length);
    for (size_t number = 1;; ++number) {
        const std::optional<FirmwareSection> section = walk.Next();
        // No problem reported here means that the sections ended exactly at the file's end.
        if (!section) {
            const uint64_t offset = walk.Offset();
            if (walk.Problem() == HeaderProblem::CutShort) {
                parsed.AddProblem(FileProblem{ProblemKind::HeaderCutShort, number, offset, length - offset,
                                              kSectionHeaderSize});
            } else if (walk.Problem() == HeaderProblem::Unreadable) {
                parsed.AddProblem(FileProblem{ProblemKind::HeaderUnreadable, number, offset});
            }
            break;
        }
        parsed.AddSection(*section);
        if (section->header.imageSize == 0) {
            parsed.AddProblem(FileProblem{ProblemKind::ImageSizeZero, number, section->offset});
        }
        // The section stays recorded, but no header can follow it. In a file of 1000 bytes, a
        // header at 0 with an image size of 1000 ends at 1028, 28 bytes too far.
        if (section->End() > length) {
            parsed.AddProblem(FileProblem{ProblemKind::ImagePastEnd, number, section->offset,
                                          section->End() - length, section->header.imageSize});
            break;
        }
        // Alike sections behind it join its run (and its problem's) without being taken apart.
        const uint64_t alike = walk.SkipAlike();
        parsed.AddAlike(section->header, alike);
        // Keeps the numbering true: after section 1 and 99 alike ones, number is 100 and the loop
        // goes on with section 101.
        number += static_cast<size_t>(alike);
    }
    return parsed;
}

CParsedFirmware CParsedFirmware::Parse(std::unique_ptr<CFirmwareFile> file, uint64_t length,
                                       std::string path) {
    CParsedFirmware parsed = Parse(*file, length);
    parsed.m_path = std::move(path);
    parsed.m_file = std::make_shared<OpenFile>();
    parsed.m_file->file = std::move(file);
    return parsed;
}

std::optional<CParsedFirmware> CParsedFirmware::Read(const std::string& path) {
    auto file = std::make_unique<CFirmwareFile>();
    if (!file->Open(path)) {
        return std::nullopt;
    }
    const int64_t length = file->GetLength();
    if (length < 0) {
        return std::nullopt;
    }
    return Parse(std::move(file), static_cast<uint64_t>(length), path);
}

bool CParsedFirmware::LoadImage(uint64_t sectionOffset, const FirmwareSectionHeader& header,
                                std::vector<uint8_t>& image) const {
    if (!m_file) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_file->mutex);
    CFirmwareFile& file = *m_file->file;
    const uint32_t size = header.imageSize;
    const uint64_t start = sectionOffset + kSectionHeaderSize;
    const int64_t length = file.GetLength();
    bool ok = length >= 0 && static_cast<uint64_t>(length) >= start + size &&
              SectionHeaderUnchanged(file, sectionOffset, header) && file.Seek(start);
    if (ok) {
        try {
            image.resize(size);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    uint32_t got = 0;
    while (ok && got < size) {
        const int32_t n = file.Read(image.data() + got, std::min(size - got, kFileReadPiece));
        if (n <= 0) {
            ok = false;  // the file changed or failed after it was read
        } else {
            got += static_cast<uint32_t>(n);
        }
    }
    return ok;
}

void CParsedFirmware::AddSection(const FirmwareSection& section) {
    ++m_sectionCount;
    // Once a section went unlisted, the last run no longer ends right before the new one, so
    // nothing may join it. A run from offset 0 with 3 sections of 100 image bytes is continued
    // only at 3 * 128 = 384.
    if (m_unlistedSections == 0 && !m_runs.empty()) {
        SectionRun& last = m_runs.back();
        if (SameHeader(last.header, section.header) &&
            last.offset + last.count * (kSectionHeaderSize + uint64_t{last.header.imageSize}) ==
                section.offset) {
            ++last.count;
            return;  // its chip is known already
        }
    }
    if (m_runs.size() < kMaxKeptRuns && m_unlistedSections == 0) {
        m_runs.push_back(SectionRun{section.offset, section.header});
    } else {
        ++m_unlistedSections;
    }
    // Filled even when the runs are full, so a chip that first appears late in the file can still
    // be found until this map reaches its own limit.
    if (m_firstOfChip.size() < kMaxKeptChips) {
        m_firstOfChip.emplace(section.header.chipId, section);  // kept only where none is yet
    }
}

void CParsedFirmware::AddAlike(const FirmwareSectionHeader& header, uint64_t count) {
    if (count == 0) {
        return;
    }
    m_sectionCount += count;
    if (m_unlistedSections == 0) {
        m_runs.back().count += count;  // the section they are alike to ended the runs kept
    } else {
        m_unlistedSections += count;
    }
    // An empty image is a problem of each section, so the repeats count there as well: 99 more
    // empty sections raise both counts by 99.
    if (header.imageSize == 0) {
        if (m_unlistedProblems == 0) {
            m_problems.back().count += count;  // the run of its problem ended the problems kept
        } else {
            m_unlistedProblems += count;
        }
    }
}

void CParsedFirmware::AddProblem(const FileProblem& problem) {
    if (m_unlistedProblems == 0 && !m_problems.empty()) {
        FileProblem& last = m_problems.back();
        // Joins only problems of consecutive sections: an entry that starts at section 4 and
        // counts 3 covers 4 to 6 and takes in section 7, not 8.
        if (last.kind == problem.kind && last.have == problem.have && last.need == problem.need &&
            last.section + last.count == problem.section) {
            ++last.count;
            return;
        }
    }
    if (m_problems.size() < kMaxKeptRuns && m_unlistedProblems == 0) {
        m_problems.push_back(problem);
    } else {
        m_unlistedProblems += problem.count;
    }
}

std::optional<FirmwareSection> CParsedFirmware::FirstSection() const {
    // Without runs the file was empty, too large, or gave no whole first header.
    if (m_runs.empty()) {
        return std::nullopt;
    }
    return FirmwareSection{m_runs.front().offset, m_runs.front().header};
}

std::optional<FirmwareSection> CParsedFirmware::FirstSectionFor(uint32_t chipId) const {
    const auto found = m_firstOfChip.find(chipId);
    if (found == m_firstOfChip.end()) return std::nullopt;
    return found->second;
}

}  // namespace brivon
