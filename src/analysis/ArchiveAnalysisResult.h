#pragma once

#include "analysis/Calendar.h"
#include "analysis/MessageSizes.h"
#include "archive/ArchiveReviewState.h"
#include "archive/LocalArchiveStore.h"
#include "model/ArchiveSnapshotInfo.h"
#include "model/ArchiveStatistics.h"
#include "model/DeleteCandidate.h"

#include <unicode/locid.h>

#include <cstdint>
#include <vector>

namespace velmora {

// The archive's summary figures from one background computation.
struct ArchiveAnalysisResult {
    std::int64_t diskSize = 0; // without snapshots
    std::vector<ArchiveSnapshotInfo> snapshots;
    ArchiveStatistics statistics;
    MessageSizes messageSizes;
    std::vector<DeleteCandidate> deleteCandidates;

    bool operator==(const ArchiveAnalysisResult&) const = default;
};

// Reads the file sizes, disk usage and snapshot list and works out the
// statistics and delete candidates. Touches only the file system and its
// arguments, so it runs on a background thread with value copies; `now`, the
// calendar and the locale are the user's unless a test gives its own.
ArchiveAnalysisResult computeArchiveAnalysis(const LocalArchiveStore& store, const std::vector<ArchivedMessage>& messages,
    const ArchiveReviewState& reviewState, Date now = Date::now(), const Calendar& calendar = Calendar::current(),
    const icu::Locale& locale = icu::Locale::getDefault());

} // namespace velmora
