/*
 * Recomputes archive analysis (disk size, snapshots, statistics, message sizes and delete
 * candidates) in the background from copies of the store, message list and review state. A
 * generation counter makes sure only the most recently requested result is published.
 */
#include "app/AppModel.h"

#include "analysis/ArchiveAnalysisResult.h"

namespace velmora {

void AppModel::refreshArchiveAnalysis()
{
    // Each call takes a new generation. If calls 5 and 6 overlap, result 5 is dropped whenever it
    // arrives, because the counter already reads 6.
    std::int64_t generation = ++analysisGeneration_;
    auto store = archiveStore_;
    auto list = *messages;
    auto review = *reviewState;
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store, list, review](std::stop_token) { return computeArchiveAnalysis(*store, *list, review); },
        [weak = weak_from_this(), generation](ArchiveAnalysisResult result) {
            auto self = weak.lock();
            // A slower, earlier computation never overwrites a later one.
            if (!self || self->analysisGeneration_ != generation)
                return;
            self->archiveDiskSize.set(result.diskSize);
            self->snapshotInfos.set(std::move(result.snapshots));
            self->archiveStatistics.set(result.statistics);
            self->messageSizes.set(SharedMessageSizes(std::move(result.messageSizes)));
            self->deleteCandidates.set(SharedCandidates(std::move(result.deleteCandidates)));
            // Records which generation's results are currently shown.
            self->publishedAnalysisGeneration_ = generation;
        });
}

} // namespace velmora
