// From a selection of local emails to verified prune targets. Every refusal
// here exists so that no server email is ever moved unless the archive holds
// it byte for byte and nothing protected looks like it.
#include "gmail/GmailPruneTarget.h"

#include "content/EmailContent.h"
#include "model/GmailPruneError.h"
#include "platform/FilesBeneath.h"

#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace velmora {
namespace {

const char* const protectedCopy = "A selected email has a protected folder copy. Unmark it before pruning from Gmail.";
const char* const protectedWithoutIdentity =
    "A protected email has no verifiable local identity. Download it before pruning from Gmail.";
const char* const notDownloaded = "Download every selected email before pruning from Gmail.";
const char* const unsafeFolder = "The source folder name cannot be safely used for Gmail pruning.";
const char* const noMessageID = "An email has no valid Message-ID, so it cannot be safely matched in Gmail.";
const char* const differentCopies =
    "Folder copies share a Message-ID but have different contents. Pruning from Gmail was blocked.";

// Identities parallel to the messages, as views: of the stored keys, or of
// keys computed from files, which `computed` owns (a deque, so views into it
// stay valid while it grows). No key is copied for a message that has one.
struct Identities {
    std::vector<std::optional<std::string_view>> keys;
    std::deque<std::string> computed;
};
using IdentitySet = std::unordered_set<std::string_view>;

// The stored key, else the key of the file's bytes, else none.
Identities identities(const platform::Path& root, const std::vector<ArchivedMessage>& messages)
{
    Identities result;
    result.keys.reserve(messages.size());
    for (const ArchivedMessage& message : messages) {
        if (message.deduplicationKey) {
            result.keys.emplace_back(*message.deduplicationKey);
        } else if (message.emlPath) {
            result.computed.push_back(EmailContent::deduplicationKey(platform::readFileBelow(root, *message.emlPath)));
            result.keys.emplace_back(result.computed.back());
        } else {
            result.keys.emplace_back();
        }
    }
    return result;
}

IdentitySet selectedIdentities(const std::vector<ArchivedMessage>& messages, const Identities& identities,
    const std::unordered_set<UUID>& selectedIDs)
{
    IdentitySet result;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (identities.keys[i] && selectedIDs.contains(messages[i].id))
            result.insert(*identities.keys[i]);
    return result;
}

// The selected emails with every other folder copy of them, in archive order.
std::vector<ArchivedMessage> copiesOfSelection(const std::vector<ArchivedMessage>& messages,
    const Identities& identities, const std::unordered_set<UUID>& selectedIDs, const IdentitySet& selected)
{
    std::vector<ArchivedMessage> copies;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (selectedIDs.contains(messages[i].id) || (identities.keys[i] && selected.contains(*identities.keys[i])))
            copies.push_back(messages[i]);
    return copies;
}

// One target per distinct Message-ID; copies sharing one must be identical.
std::vector<GmailPruneTarget> targetsOf(const platform::Path& root, const std::vector<ArchivedMessage>& copies)
{
    std::vector<GmailPruneTarget> targets;
    std::unordered_map<std::string, platform::Path> firstFile;
    for (const ArchivedMessage& copy : copies) {
        if (!copy.emlPath)
            throw GmailPruneError(notDownloaded);
        if (!isSafeGmailPruneFolderName(copy.folder))
            throw GmailPruneError(unsafeFolder);
        ByteString bytes = platform::readFileBelow(root, *copy.emlPath);
        std::optional<std::string> messageID = EmailContent::messageID(bytes);
        if (!messageID)
            throw GmailPruneError(noMessageID);
        if (auto earlier = firstFile.find(*messageID); earlier != firstFile.end()) {
            if (platform::readFileBelow(root, earlier->second) != bytes)
                throw GmailPruneError(differentCopies);
            continue;
        }
        firstFile.emplace(*messageID, *copy.emlPath);
        targets.emplace_back(copy.folder, *messageID, root, platform::Path(*copy.emlPath));
    }
    return targets;
}

// A protected email that could be the server copy of a target blocks the
// prune: the server search cannot tell the two apart.
void refuseProtectedLookAlikes(const platform::Path& root, const std::vector<ArchivedMessage>& messages,
    const std::unordered_set<UUID>& protectedIDs, const std::vector<GmailPruneTarget>& targets,
    const IdentitySet& selected)
{
    if (protectedIDs.empty())
        return;
    std::unordered_set<std::string> targetIDs;
    for (const GmailPruneTarget& target : targets)
        targetIDs.insert(target.messageID);
    for (const ArchivedMessage& message : messages) {
        if (!protectedIDs.contains(message.id))
            continue;
        if (message.emlPath) {
            std::optional<std::string> messageID = EmailContent::messageID(platform::readFileBelow(root, *message.emlPath));
            if (messageID && targetIDs.contains(*messageID))
                throw GmailPruneError(protectedCopy);
        } else if (!message.deduplicationKey || selected.contains(*message.deduplicationKey)) {
            throw GmailPruneError(protectedWithoutIdentity);
        }
    }
}

} // namespace

GmailPrunePreparation GmailPruneTarget::prepare(const platform::Path& root, const std::vector<ArchivedMessage>& messages,
    const std::unordered_set<UUID>& selectedIDs, const std::unordered_set<UUID>& protectedIDs)
{
    Identities keys = identities(root, messages);
    IdentitySet selected = selectedIdentities(messages, keys, selectedIDs);
    GmailPrunePreparation result;
    result.copies = copiesOfSelection(messages, keys, selectedIDs, selected);
    for (const ArchivedMessage& copy : result.copies)
        if (protectedIDs.contains(copy.id))
            throw GmailPruneError(protectedCopy);
    result.targets = targetsOf(root, result.copies);
    refuseProtectedLookAlikes(root, messages, protectedIDs, result.targets, selected);
    return result;
}

} // namespace velmora
