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

// The index read from the archive's index (sizes as stored, no file read),
// holding nothing of a message but what the figures need: the texts of a
// shown entry are read by its id. Absent when the archive has no index.
// `expectedEmails` (the statistics' unique messages, say) sizes it up front.
std::optional<ArchiveAnalysisIndex> readAnalysisIndex(const LocalArchiveStore& store,
    const Calendar& calendar = Calendar::current(), Date now = Date::now(),
    const icu::Locale& locale = icu::Locale::getDefault(), std::size_t expectedEmails = 0);

// The index for an input, in the calendar given (the user's on the screen).
ArchiveAnalysisIndex buildAnalysisIndex(const ArchiveAnalysisInput& input, const Calendar& calendar);

} // namespace velmora
