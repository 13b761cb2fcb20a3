// The Gmail operations a prune needs: find a message by Message-ID, label it
// as Bin, and find Gmail's Bin folder.
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPMailboxParser.h"
#include "imap/IMAPSession.h"
#include "model/GmailPruneError.h"

#include <algorithm>

namespace velmora {
namespace {

const char* const noGmailExtensions = "The server does not advertise Gmail extensions. Nothing was pruned.";
const char* const binNotFound = "Gmail\u2019s Bin could not be discovered. Nothing was pruned.";

bool advertisesGmailExtensions(const std::vector<std::string>& lines)
{
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        auto parts = words(line);
        return std::find(parts.begin(), parts.end(), "X-GM-EXT-1") != parts.end();
    });
}

} // namespace

std::vector<std::int64_t> IMAPSession::searchMessageID(const std::string& messageID)
{
    auto lines = transport_.command("UID SEARCH HEADER Message-ID " + quoted(messageID, "Message-ID"));
    if (lines.empty())
        throw IMAPConnectionError::serverRejected("Search failed");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.back());
    std::vector<std::int64_t> uids;
    for (const std::string& line : lines)
        for (std::int64_t uid : searchedUIDs(line))
            uids.push_back(uid);
    return uids;
}

void IMAPSession::addTrashLabel(std::int64_t uid)
{
    auto lines = transport_.command("UID STORE " + std::to_string(uid) + " +X-GM-LABELS (\\Trash)");
    if (commandSucceeded(lines))
        return;
    throw IMAPConnectionError::serverRejected(lines.empty() ? "Move to Gmail Bin failed" : lines.back());
}

std::string IMAPSession::gmailTrashMailbox()
{
    auto capabilities = transport_.command("CAPABILITY");
    if (!commandSucceeded(capabilities) || !advertisesGmailExtensions(capabilities))
        throw GmailPruneError(noGmailExtensions);

    // Not recorded in the folder report: this LIST only looks for the Bin.
    auto lines = listAllFolders();
    if (!commandSucceeded(lines))
        throw GmailPruneError(binNotFound);
    // Only the \Trash flag identifies the Bin; its name is never used, since
    // a folder merely called "Bin" or "Trash" could be anything.
    for (const IMAPListEntry& entry : IMAPMailboxParser::entries(lines)) {
        if (!IMAPMailboxParser::hasFlag("\\Trash", entry.line))
            continue;
        if (entry.folder && entry.folder->selectable)
            return entry.folder->path;
        break;
    }
    throw GmailPruneError(binNotFound);
}

} // namespace velmora
