/*
 * Looks up archived messages by the id strings a command was given, and widens a selection to its
 * folder copies. findMessages indexes the whole list by id, then resolves each string in order.
 * withFolderCopies and idsOf turn a selection into the set of ids that the model's marking and
 * deletion calls take.
 */
#include "cli/MessageIDs.h"

#include <unordered_map>

namespace velmora::cli {

std::optional<std::vector<ArchivedMessage>> findMessages(
    CommandContext& context, const std::vector<ArchivedMessage>& messages, const std::vector<std::string>& ids)
{
    // These pointers point into the caller's vector and are only read inside this call; each found
    // message is copied into the result before return.
    std::unordered_map<UUID, const ArchivedMessage*> byID;
    for (const auto& message : messages)
        byID.emplace(message.id, &message);
    std::vector<ArchivedMessage> found;
    for (const auto& text : ids) {
        auto id = UUID::parse(text);
        // A string that does not parse is treated like an unknown id and gets the same failure
        // line and badUsage. An id given twice yields the message twice in the result.
        auto it = id ? byID.find(*id) : byID.end();
        if (it == byID.end()) {
            context.fail("No archived message has the id " + text, badUsage);
            return std::nullopt;
        }
        found.push_back(*it->second);
    }
    return found;
}

std::unordered_set<UUID> withFolderCopies(
    const std::vector<ArchivedMessage>& chosen, const std::vector<ArchivedMessage>& messages)
{
    std::unordered_set<UUID> ids = idsOf(chosen);
    std::unordered_set<std::string> keys;
    for (const auto& message : chosen)
        if (message.deduplicationKey)
            keys.insert(*message.deduplicationKey);
    // A message without a deduplication key is matched only by its own id, never as a copy of
    // another.
    for (const auto& message : messages)
        if (message.deduplicationKey && keys.contains(*message.deduplicationKey))
            ids.insert(message.id);
    return ids;
}

std::unordered_set<UUID> idsOf(const std::vector<ArchivedMessage>& chosen)
{
    std::unordered_set<UUID> ids;
    for (const auto& message : chosen)
        ids.insert(message.id);
    return ids;
}

} // namespace velmora::cli
