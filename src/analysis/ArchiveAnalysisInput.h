#pragma once

#include "analysis/ArchiveAnalysisIndex.h"
#include "analysis/Calendar.h"
#include "analysis/MessageSizes.h"
#include "archive/LocalArchiveStore.h"
#include "model/ArchivedMessage.h"

#include <memory>
#include <optional>
#include <vector>

namespace velmora {

// What the analysis screen builds its index from; any change starts a new
// build. The lists are the controller's shared snapshots, so an unchanged
// input compares by identity without walking a million messages.
struct ArchiveAnalysisInput {
    UUID accountID;
    std::shared_ptr<const std::vector<ArchivedMessage>> messages;
    std::shared_ptr<const MessageSizes> sizes;

    bool operator==(const ArchiveAnalysisInput& other) const;
};

// The input read from the archive's index (sizes as stored, no file read),
// lighter than the controller's list: no previews or paths. Absent when the
// archive has no index.
std::optional<ArchiveAnalysisInput> readAnalysisInput(const LocalArchiveStore& store, const UUID& accountID);

// The index for an input, in the calendar given (the user's on the screen).
ArchiveAnalysisIndex buildAnalysisIndex(const ArchiveAnalysisInput& input, const Calendar& calendar);

} // namespace velmora
