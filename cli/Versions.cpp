/*
 * Formats version words for display and ranks a file's word against a pad's by turning both into
 * integer keys, version in the high half and beta in the low.
 */
#include "cli/Versions.h"

#include "common/Trace.h"
#include "common/VersionWord.h"

namespace brivon::cli {
namespace {

// A release sorts after every beta of its version.
uint32_t SortKey(uint32_t word) {
    // Beta 0 means a release and becomes 0xFFFF, so beta 2, kept as 2, sorts below it.
    const uint32_t beta = BetaOf(word) == 0 ? 0xFFFFu : BetaOf(word);
    return (static_cast<uint32_t>(VersionOf(word)) << 16) | beta;
}

}  // namespace

std::string VersionText(uint32_t word) {
    std::string text = VersionFigure(VersionOf(word));
    if (BetaOf(word) != 0) {
        text += FormatString(" beta%u", static_cast<unsigned>(BetaOf(word)));
    }
    return text;
}

VersionRelation RelationOf(uint32_t fileWord, uint32_t deviceWord) {
    // These two are markers, not versions; SortKey would rank them like real ones, so they must
    // leave first.
    if (deviceWord == kVersionNotRead || deviceWord == kNoValidFirmware) {
        return VersionRelation::Unknown;
    }
    const uint32_t file = SortKey(fileWord);
    const uint32_t device = SortKey(deviceWord);
    if (file == device) return VersionRelation::Same;
    return file > device ? VersionRelation::Newer : VersionRelation::Older;
}

const char* RelationName(VersionRelation relation) {
    switch (relation) {
        case VersionRelation::Newer:
            return "newer";
        case VersionRelation::Same:
            return "same";
        case VersionRelation::Older:
            return "older";
        case VersionRelation::Unknown:
            // Shares the return below with a value outside the enum.
            break;
    }
    return "unknown";
}

}  // namespace brivon::cli
