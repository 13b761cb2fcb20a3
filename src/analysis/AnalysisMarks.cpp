#include "analysis/AnalysisMarks.h"

namespace velmora {

namespace {

// Adds the entry's marked copies to `found`; true when it has any.
bool collectMarked(const ArchiveAnalysisEntry& entry, const std::unordered_set<UUID>& marked, std::unordered_set<UUID>& found)
{
    bool any = false;
    for (const UUID& id : entry.copyIDs()) {
        if (marked.contains(id)) {
            found.insert(id);
            any = true;
        }
    }
    return any;
}

} // namespace

AnalysisMarks analysisMarks(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& marked,
    const std::unordered_set<UUID>& protectedIDs)
{
    AnalysisMarks marks;
    // One pass: the marked copies among the matching entries (at most as many
    // as are marked) and what the actions may do with them.
    std::unordered_set<UUID> markedMatching;
    for (const ArchiveAnalysisEntry* entry : matching) {
        const bool hasMarked = !marked.empty() && collectMarked(*entry, marked, markedMatching);
        if (sharesCopy(*entry, protectedIDs))
            continue;
        marks.canMarkMatching = true;
        if (hasMarked) {
            marks.canUnmarkMatching = true;
            const auto copies = entry->copyIDs();
            marks.prunableIDs.insert(copies.begin(), copies.end());
        }
    }
    for (const UUID& id : marked) {
        if (!markedMatching.contains(id) && !protectedIDs.contains(id))
            ++marks.marksOutsideSelection;
    }
    if (marks.marksOutsideSelection > 0) {
        marks.outsideNotice = std::to_string(marks.marksOutsideSelection)
            + " marked copies are outside these filters and will be kept. Reset filters to review all marks.";
    }
    return marks;
}

} // namespace velmora
