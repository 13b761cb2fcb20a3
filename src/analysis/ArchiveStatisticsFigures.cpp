#include "analysis/ArchiveStatisticsFigures.h"

#include "analysis/LocaleText.h"
#include "platform/FilesBeneath.h"

#include <algorithm>

namespace velmora {

MessageSizes readMessageSizes(const platform::Path& root, const std::vector<ArchivedMessage>& messages)
{
    MessageSizes sizes;
    sizes.reserve(messages.size());
    for (const ArchivedMessage& message : messages) {
        if (!message.emlPath)
            continue;
        if (auto size = platform::fileSizeBelow(root, *message.emlPath))
            sizes.emplace(message.id, *size);
    }
    return sizes;
}

ArchiveStatistics archiveStatistics(
    const std::vector<ArchivedMessage>& messages, const std::vector<ArchivedMessage>& unique, const MessageSizes& sizes)
{
    ArchiveStatistics statistics;
    statistics.uniqueMessages = static_cast<std::int64_t>(unique.size());
    statistics.storedMessages = static_cast<std::int64_t>(messages.size());
    for (const ArchivedMessage& message : unique) {
        if (message.hasAttachment)
            ++statistics.attachments;
        if (auto size = sizes.find(message.id); size != sizes.end())
            statistics.totalBytes += size->second;
        if (!statistics.oldestDate || message.date < *statistics.oldestDate)
            statistics.oldestDate = message.date;
        if (!statistics.newestDate || message.date > *statistics.newestDate)
            statistics.newestDate = message.date;
    }
    return statistics;
}

Date candidateCutoff(Date now, const Calendar& calendar)
{
    return calendar.addingYears(now, -2).value_or(now);
}

std::vector<DeleteCandidate> deleteCandidates(
    const std::vector<ArchivedMessage>& unique, const ArchiveReviewState& reviewState, Date cutoff, const icu::Locale& locale)
{
    const CaseInsensitiveSearch noReply("no-reply", locale);
    const CaseInsensitiveSearch newsletter("newsletter", locale);
    const CaseInsensitiveSearch unsubscribe("unsubscribe", locale);
    std::vector<DeleteCandidate> candidates;
    for (const ArchivedMessage& message : unique) {
        if (reviewState.protectedMessages.contains(message.id) || reviewState.dismissedCandidates.contains(message.id))
            continue;
        std::vector<std::string> reasons;
        if (message.date < cutoff)
            reasons.emplace_back(olderThanTwoYearsReason);
        if (noReply.foundIn(message.sender) || newsletter.foundIn(message.sender) || unsubscribe.foundIn(message.subject))
            reasons.emplace_back(bulkMailReason);
        if (!reasons.empty())
            candidates.push_back({ message, std::move(reasons) });
    }
    return candidates;
}

} // namespace velmora
