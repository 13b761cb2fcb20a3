#pragma once

#include "cli/CommandContext.h"

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velmora::cli {

// The archived messages named by the ids (as `list` prints them); a failure
// line for the first id that names none.
std::optional<std::vector<ArchivedMessage>> findMessages(
    CommandContext& context, const std::vector<ArchivedMessage>& messages, const std::vector<std::string>& ids);

// The ids of the messages and of every other folder copy of them (the same
// deduplication key): deleting an email removes all its local copies.
std::unordered_set<UUID> withFolderCopies(
    const std::vector<ArchivedMessage>& chosen, const std::vector<ArchivedMessage>& messages);

std::unordered_set<UUID> idsOf(const std::vector<ArchivedMessage>& chosen);

} // namespace velmora::cli
