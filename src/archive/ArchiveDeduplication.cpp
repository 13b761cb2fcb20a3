/*
 * Filters a message list to pointers to the first message of each deduplication key, tracking seen
 * keys as views into the input.
 */
#include "archive/ArchiveDeduplication.h"

#include <string_view>
#include <unordered_set>

namespace velmora::ArchiveDeduplication {

std::vector<const ArchivedMessage*> uniqueMessages(const std::vector<ArchivedMessage>& messages)
{
    std::vector<const ArchivedMessage*> result;
    result.reserve(messages.size());
    // The views point into the input, which outlives the set.
    std::unordered_set<std::string_view> seen;
    for (const ArchivedMessage& message : messages) {
        // insert reports false for a key already seen, so that later copy is dropped; messages
        // without a key never touch the set.
        if (!message.deduplicationKey || seen.insert(*message.deduplicationKey).second)
            result.push_back(&message);
    }
    return result;
}

} // namespace velmora::ArchiveDeduplication
