// Version words as the terminal names them, and how a file's firmware stands to the pad's: the
// confirmation names a downgrade or a reinstall, and --yes alone does not confirm either.
#pragma once

#include <cstdint>
#include <string>

namespace brivon::cli {

// "1.37" or "3.14 beta2", as the confirmation shows a version.
std::string VersionText(uint32_t word);

// The file's firmware against the pad's.
enum class VersionRelation {
    Unknown,  // the pad's version was not read, or it has no valid firmware
    Newer,
    Same,
    Older,
};

// A beta comes before the release of the same version (3.10 beta2 < 3.10), later betas after
// earlier ones.
VersionRelation RelationOf(uint32_t fileWord, uint32_t deviceWord);

// "newer", "same", "older", "unknown" (the JSON names).
const char* RelationName(VersionRelation relation);

}  // namespace brivon::cli
