// A firmware file as the tools read it, read once from its start with buffered reads: its
// sections, the problems that keep a section from being written whole, and the first section
// made for each chip; and the file itself, kept open, for the image of the section an update
// takes. The section choice, the confirmation, the update and the command-line tool's `info` and
// refusals decide from it without opening or walking the file again.
//
// Its size does not grow with the file. Runs of alike sections laid end to end (a stretch of
// zeros reads as an empty section every 28 bytes) and runs of one problem are kept once, with
// their number; past kMaxKeptRuns runs of each the rest is only counted, and the first sections of
// at most kMaxKeptChips chips are kept. A real firmware file has a section or two per chip.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "firmware/FirmwareSection.h"

namespace brivon {

class CFirmwareFile;

// Sections alike (same header) laid end to end from `offset`: told once, with their number.
struct SectionRun {
    uint64_t offset = 0;  // of the first one's header in the file
    FirmwareSectionHeader header;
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

class CParsedFirmware {
  public:
    static constexpr size_t kMaxKeptRuns = 1024;
    static constexpr size_t kMaxKeptChips = 4096;

    // Nothing read: an empty file of no sections.
    CParsedFirmware() = default;
    // Walks the open `file`, `length` bytes long, from its start. A file longer than
    // kMaxFirmwareFileSize is not walked (TooLarge()). The file stays the caller's: no image can
    // be loaded from the result.
    static CParsedFirmware Parse(CFirmwareFile& file, uint64_t length);
    // The same, and the result keeps `file` (opened from `path`) open for LoadImage.
    static CParsedFirmware Parse(std::unique_ptr<CFirmwareFile> file, uint64_t length, std::string path);
    // Opens the file at `path` and parses it, keeping it open; nothing when it cannot be opened or
    // its length cannot be had.
    static std::optional<CParsedFirmware> Read(const std::string& path);

    // The path it was read from (empty when parsed from a file of the caller's).
    const std::string& Path() const { return m_path; }
    uint64_t Length() const { return m_length; }
    // Longer than any firmware file: its sections were not read.
    bool TooLarge() const { return m_tooLarge; }
    // Every section, those of the runs included.
    uint64_t SectionCount() const { return m_sectionCount; }
    const std::vector<SectionRun>& Runs() const { return m_runs; }
    // Sections after the last run kept, counted only.
    uint64_t UnlistedSections() const { return m_unlistedSections; }
    const std::vector<FileProblem>& Problems() const { return m_problems; }
    // Problems after the last run of them kept, counted only.
    uint64_t UnlistedProblems() const { return m_unlistedProblems; }

    // The first section of the file; nothing when no whole header begins it.
    std::optional<FirmwareSection> FirstSection() const;
    // The first section made for `chipId`; nothing when the file has none (or has its first one
    // only after sections of kMaxKeptChips other chips).
    std::optional<FirmwareSection> FirstSectionFor(uint32_t chipId) const;

    // Loads the image of the section whose header, at `sectionOffset`, is `header`: its
    // header.imageSize bytes, from the file kept open. False when no file is kept, when the file
    // no longer holds that header there (it changed since it was read), is shorter than the
    // header announces, or fails to read. Copies of one parsed file may load from several threads.
    bool LoadImage(uint64_t sectionOffset, const FirmwareSectionHeader& header,
                   std::vector<uint8_t>& image) const;

  private:
    // The file kept open, shared by the copies of the parsed file, one reader at a time.
    struct OpenFile;

    void AddSection(const FirmwareSection& section);
    // `count` sections alike to the one added last, laid end to end behind it.
    void AddAlike(const FirmwareSectionHeader& header, uint64_t count);
    void AddProblem(const FileProblem& problem);

    std::string m_path;
    std::shared_ptr<OpenFile> m_file;
    uint64_t m_length = 0;
    bool m_tooLarge = false;
    uint64_t m_sectionCount = 0;
    std::vector<SectionRun> m_runs;
    uint64_t m_unlistedSections = 0;
    std::vector<FileProblem> m_problems;
    uint64_t m_unlistedProblems = 0;
    std::unordered_map<uint32_t, FirmwareSection> m_firstOfChip;  // by chip id
};

}  // namespace brivon
