#include "analysis/AnalysisMarks.h"

namespace velmora {

namespace {

// Marked ids that belong to matching entries; at most as many as are marked.
std::unordered_set<UUID> markedAmong(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& marked)
{
    std::unordered_set<UUID> result;
    if (marked.empty())
        return result;
    for (const ArchiveAnalysisEntry* entry : matching) {
        for (const UUID& id : entry->copyIDs) {
            if (marked.contains(id))
                result.insert(id);
        }
    }
    return result;
}

} // namespace

AnalysisMarks analysisMarks(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& marked,
    const std::unordered_set<UUID>& protectedIDs)
{
    AnalysisMarks marks;
    for (const ArchiveAnalysisEntry* entry : matching) {
        if (sharesCopy(*entry, protectedIDs))
            continue;
        marks.canMarkMatching = true;
        if (sharesCopy(*entry, marked)) {
            marks.canUnmarkMatching = true;
            marks.prunableIDs.insert(entry->copyIDs.begin(), entry->copyIDs.end());
        }
    }
    const std::unordered_set<UUID> markedMatching = markedAmong(matching, marked);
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
