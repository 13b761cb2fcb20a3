/*
 * Derives the archive's summary figures and its delete suggestions. readMessageSizes records each
 * message's .eml file size by id. archiveStatistics adds those sizes over the deduplicated list
 * only, but counts stored messages over the full list. deleteCandidates runs one CandidateRules
 * over the same deduplicated list, skipping messages the review state protects or dismissed.
 */
#include "analysis/ArchiveStatisticsFigures.h"

#include "platform/FilesBeneath.h"

#include <algorithm>

namespace velmora {

MessageSizes readMessageSizes(const platform::Path& root, const std::vector<ArchivedMessage>& messages)
{
    MessageSizes sizes;
    sizes.reserve(messages.size());
    for (const ArchivedMessage& message : messages) {
        // A message with no .eml path gets no map entry, so it adds nothing to totalBytes later.
        if (!message.emlPath)
            continue;
        if (auto size = platform::fileSizeBelow(root, *message.emlPath))
            sizes.emplace(message.id, *size);
    }
    return sizes;
}

ArchiveStatistics archiveStatistics(const std::vector<ArchivedMessage>& messages,
    const std::vector<const ArchivedMessage*>& unique, const MessageSizes& sizes)
{
    ArchiveStatistics statistics;
    // Duplicates count once here, while storedMessages below counts every stored copy.
    statistics.uniqueMessages = static_cast<std::int64_t>(unique.size());
    statistics.storedMessages = static_cast<std::int64_t>(messages.size());
    for (const ArchivedMessage* each : unique) {
        const ArchivedMessage& message = *each;
        if (message.hasAttachment)
            ++statistics.attachments;
        // A message missing from the size map adds nothing, so totalBytes covers only sizes that
        // could be read.
        if (auto size = sizes.find(message.id); size != sizes.end())
            statistics.totalBytes += size->second;
        // The first message seeds both dates; with no unique messages, both dates stay empty.
        if (!statistics.oldestDate || message.date < *statistics.oldestDate)
            statistics.oldestDate = message.date;
        if (!statistics.newestDate || message.date > *statistics.newestDate)
            statistics.newestDate = message.date;
    }
    return statistics;
}

Date candidateCutoff(Date now, const Calendar& calendar)
{
    // If going back two years fails, the cutoff is now itself, so every message dated before now
    // counts as older than two years.
    return calendar.addingYears(now, -2).value_or(now);
}

std::vector<DeleteCandidate> deleteCandidates(const std::vector<const ArchivedMessage*>& unique,
    const ArchiveReviewState& reviewState, Date cutoff, const icu::Locale& locale)
{
    // Built once, so the three needles are folded once rather than once per message.
    const CandidateRules rules(cutoff, locale);
    std::vector<DeleteCandidate> candidates;
    for (const ArchivedMessage* each : unique) {
        const ArchivedMessage& message = *each;
        // Protection and dismissal each override every rule, whatever reasons the message would
        // have.
        if (reviewState.protectedMessages.contains(message.id) || reviewState.dismissedCandidates.contains(message.id))
            continue;
        // reasons is a bit set, and zero means the message is not a candidate.
        if (const auto reasons = rules.reasons(message.date, message.sender, message.subject))
            candidates.push_back({message.id, reasons});
    }
    return candidates;
}

} // namespace velmora
