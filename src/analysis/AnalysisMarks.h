#pragma once

#include "analysis/ArchiveAnalysisIndex.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace velmora {

// What the marking actions of the analysis screen may do with the matching
// entries, given the review state's marked and protected copies.
struct AnalysisMarks {
    // "Mark matching emails": some matching entry has no protected copy.
    bool canMarkMatching = false;
    // "Unmark matching emails": one of those entries has a marked copy.
    bool canUnmarkMatching = false;
    // "Prune marked in selection…": every copy of each matching entry that
    // has a marked copy and no protected one.
    std::unordered_set<UUID> prunableIDs;
    // Marked copies that are neither matching nor protected; they are kept.
    std::int64_t marksOutsideSelection = 0;
    // "N marked copies are outside these filters ..." when there are any.
    std::optional<std::string> outsideNotice;
};

AnalysisMarks analysisMarks(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& marked,
    const std::unordered_set<UUID>& protectedIDs);

} // namespace velmora
