#pragma once

#include "model/UUID.h"

#include <unordered_set>

namespace velmora {

// The user's review work on one archive: sets of message ids.
struct ArchiveReviewState {
    std::unordered_set<UUID> markedForDeletion;
    std::unordered_set<UUID> protectedMessages;
    std::unordered_set<UUID> dismissedCandidates;

    bool operator==(const ArchiveReviewState&) const = default;
};

} // namespace velmora
