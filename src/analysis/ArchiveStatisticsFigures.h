#pragma once

#include "analysis/Calendar.h"
#include "analysis/CandidateReasons.h"
#include "analysis/MessageSizes.h"
#include "archive/ArchiveReviewState.h"
#include "model/ArchiveStatistics.h"
#include "model/ArchivedMessage.h"
#include "platform/FileSystem.h"
#include "model/DeleteCandidate.h"

#include <unicode/locid.h>

#include <string_view>
#include <vector>

namespace velmora {

// The size of every message whose .eml file is a readable regular file;
// anything else (header-only, deleted outside the program) has no size.
MessageSizes readMessageSizes(const platform::Path& root, const std::vector<ArchivedMessage>& messages);

// `unique` is ArchiveDeduplication::uniqueMessages(messages); sizes fill totalBytes.
ArchiveStatistics archiveStatistics(const std::vector<ArchivedMessage>& messages,
    const std::vector<const ArchivedMessage*>& unique, const MessageSizes& sizes);

// Two calendar years before now; now itself when that date cannot be formed.
Date candidateCutoff(Date now, const Calendar& calendar);

// The unique messages worth pruning, in their order, with their reasons;
// protected and dismissed messages never are.
std::vector<DeleteCandidate> deleteCandidates(const std::vector<const ArchivedMessage*>& unique,
    const ArchiveReviewState& reviewState, Date cutoff, const icu::Locale& locale = icu::Locale::getDefault());

} // namespace velmora
