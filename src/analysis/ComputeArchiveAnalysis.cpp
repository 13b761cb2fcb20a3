/*
 * Runs the whole archive analysis and fills one result. Sizes are read first because the
 * statistics need them. The deduplicated list is built once and feeds both the statistics and the
 * delete candidates. Disk usage and snapshot info come from the store last.
 */
#include "analysis/ArchiveAnalysisResult.h"
#include "analysis/ArchiveStatisticsFigures.h"

#include "archive/ArchiveDeduplication.h"

namespace velmora {

ArchiveAnalysisResult computeArchiveAnalysis(const LocalArchiveStore& store, const std::vector<ArchivedMessage>& messages,
    const ArchiveReviewState& reviewState, Date now, const Calendar& calendar, const icu::Locale& locale)
{
    ArchiveAnalysisResult result;
    result.messageSizes = readMessageSizes(store.storageRoot(), messages);
    // The list holds pointers into `messages`, so it stays valid only while that vector is
    // unchanged.
    const std::vector<const ArchivedMessage*> unique = ArchiveDeduplication::uniqueMessages(messages);
    result.statistics = archiveStatistics(messages, unique, result.messageSizes);
    result.deleteCandidates = deleteCandidates(unique, reviewState, candidateCutoff(now, calendar), locale);
    result.diskSize = store.diskUsage();
    result.snapshots = store.snapshotInfo();
    return result;
}

} // namespace velmora
