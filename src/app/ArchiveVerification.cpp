/*
 * Compares each server folder's UIDs with the archive's database rows and .eml files. Every server
 * UID is classed as archived or missing with a reason, and every live row the server no longer
 * holds is classed as gone. verifyFolders runs verifyFolder over each listed server folder. It
 * then runs over archived live folders the server did not list, keeping those only when they have
 * gone messages. The totals, the summary and the per-folder line are derived from the resulting
 * FolderVerification list.
 */
#include "app/ArchiveVerification.h"

#include "app/FolderDisplayName.h"
#include "archive/CompleteFile.h"
#include "imap/IMAPSession.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace velmora {

namespace {

// Whether the archive's UIDs of the folder belong to the server's
// UIDVALIDITY: not when the folder was re-created since the last sync.
bool sameGeneration(ArchiveDatabase& database, const std::string& folder, std::optional<std::int64_t> uidValidity)
{
    // Prefers the download sync state and falls back to headers-only; with no state or no server
    // UIDVALIDITY, the rows are taken as the same generation.
    auto state = database.folderSyncState(folder, SyncMode::download);
    if (!state)
        state = database.folderSyncState(folder, SyncMode::headersOnly);
    return !state || !uidValidity || state->uidValidity == *uidValidity;
}

std::optional<MissingReason> missingReason(const platform::Path& root, const StoredFolderMessage* row,
    const ServerMessage& message)
{
    // Checks run in this order, so a deleted row reads prunedLocally even when its file is also
    // gone; with no row, only a message above the fetch size limit is tooLarge.
    if (!row)
        return message.size > IMAPSession::maximumMessageSize ? MissingReason::tooLarge : MissingReason::neverFetched;
    if (row->deleted)
        return MissingReason::prunedLocally;
    if (!row->emlPath)
        return MissingReason::headersOnly;
    // A row not marked searchable counts as a missing file, as does an .eml that
    // isCompleteMessageFile rejects.
    if (!row->searchable || !isCompleteMessageFile(root, *row->emlPath))
        return MissingReason::fileMissing;
    return std::nullopt;
}

FolderVerification verifyFolder(const LocalArchiveStore& store, ArchiveDatabase* database,
    const IMAPFolderContents& server)
{
    FolderVerification result {server.path};
    // An unreadable folder carries only its error; its counts stay zero and no row is reported
    // gone.
    if (server.error) {
        result.error = server.error;
        return result;
    }
    result.serverMessages = static_cast<std::int64_t>(server.messages.size());
    const auto rows = database ? database->storedMessages(server.path) : std::vector<StoredFolderMessage> {};
    // Rows of an earlier generation hold none of the server's messages.
    std::unordered_map<std::int64_t, const StoredFolderMessage*> byUID;
    // When the generation differs, byUID stays empty. Every server message then reads as never
    // fetched (or failed), and every live row as gone.
    if (database && sameGeneration(*database, server.path, server.uidValidity))
        for (const StoredFolderMessage& row : rows)
            byUID.emplace(row.uid, &row);
    std::unordered_map<std::int64_t, std::string> failures;
    if (database)
        for (auto& [uid, reason] : database->syncFailures(server.path))
            failures.emplace(uid, std::move(reason));
    std::unordered_set<std::int64_t> onServer;
    for (const ServerMessage& message : server.messages) {
        onServer.insert(message.uid);
        const auto found = byUID.find(message.uid);
        auto reason = missingReason(store.storageRoot(), found == byUID.end() ? nullptr : found->second, message);
        if (!reason) {
            ++result.archivedMessages;
            continue;
        }
        const auto failure = failures.find(message.uid);
        // A recorded sync failure only replaces neverFetched; for example, a UID with a failure
        // but a headers-only row stays headersOnly.
        if (*reason == MissingReason::neverFetched && failure != failures.end())
            result.missing.push_back({message.uid, MissingReason::failed, failure->second});
        else
            result.missing.push_back({message.uid, *reason});
    }
    // A row is gone when its UID is absent from the server or belongs to an earlier generation;
    // deleted rows are never reported.
    for (const StoredFolderMessage& row : rows)
        if (!row.deleted && (!onServer.contains(row.uid) || !byUID.contains(row.uid)))
            result.goneFromServer.push_back(row.uid);
    std::sort(result.goneFromServer.begin(), result.goneFromServer.end());
    return result;
}

// For example, plural(1, "folder") gives "1 folder" and plural(0, "folder") gives "0 folders".
std::string plural(std::int64_t count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

} // namespace

std::string_view missingReasonText(MissingReason reason)
{
    switch (reason) {
    case MissingReason::neverFetched:
        return "never fetched";
    case MissingReason::tooLarge:
        return "skipped as too large";
    case MissingReason::fileMissing:
        return "file missing locally";
    case MissingReason::headersOnly:
        return "indexed by its headers only";
    case MissingReason::prunedLocally:
        return "pruned locally";
    case MissingReason::failed:
        return "failed";
    }
    return "never fetched";
}

bool ArchiveVerification::complete() const
{
    return std::all_of(folders.begin(), folders.end(), [](const auto& folder) { return folder.complete(); });
}

std::int64_t ArchiveVerification::serverMessages() const
{
    return std::accumulate(folders.begin(), folders.end(), std::int64_t {0},
        [](std::int64_t sum, const auto& folder) { return sum + folder.serverMessages; });
}

std::int64_t ArchiveVerification::missingMessages() const
{
    return std::accumulate(folders.begin(), folders.end(), std::int64_t {0},
        [](std::int64_t sum, const auto& folder) { return sum + static_cast<std::int64_t>(folder.missing.size()); });
}

ArchiveVerification verifyFolders(const LocalArchiveStore& store, const std::vector<IMAPFolderContents>& server,
    const std::function<bool(const std::string& folder)>& chosen)
{
    ArchiveVerification verification;
    // A store that does not exist yet has no database. Every server message is then never fetched
    // or too large, and no unlisted folders are looked at.
    ArchiveDatabase* database = store.exists() ? store.database() : nullptr;
    std::unordered_set<std::string> listed;
    for (const IMAPFolderContents& folder : server) {
        listed.insert(folder.path);
        verification.folders.push_back(verifyFolder(store, database, folder));
    }
    if (!database)
        return verification;
    for (const std::string& folder : store.liveFolders()) {
        // Listed folders were compared above. Only unlisted ones that chosen admits are checked,
        // against an empty server listing, so each of their live rows counts as gone.
        if (listed.contains(folder) || !chosen(folder))
            continue;
        // Only what came from a server folder (imported files have no UID).
        FolderVerification gone = verifyFolder(store, database, IMAPFolderContents {folder});
        if (!gone.goneFromServer.empty())
            verification.folders.push_back(std::move(gone));
    }
    return verification;
}

std::string verificationSummary(const ArchiveVerification& verification)
{
    const std::int64_t total = verification.serverMessages();
    const std::int64_t missing = verification.missingMessages();
    // Folders with an error count as unread; they add nothing to total.
    const auto unread = std::count_if(verification.folders.begin(), verification.folders.end(),
        [](const auto& folder) { return folder.error.has_value(); });
    // Complete needs both no missing message and no unread folder. For example, 50 server messages
    // with nothing missing but one failed folder give "Archive incomplete — 0 of 50 server
    // messages are not archived; 1 folder could not be read".
    std::string text = missing == 0 && unread == 0
        ? "Archive complete — all " + plural(total, "server message") + (total == 1 ? " is" : " are") + " archived"
        : "Archive incomplete — " + std::to_string(missing) + " of " + plural(total, "server message")
            + (missing == 1 ? " is" : " are") + " not archived";
    if (unread > 0)
        text += "; " + plural(unread, "folder") + " could not be read";
    return text;
}

std::string folderVerificationLine(const FolderVerification& folder)
{
    std::string line = folderDisplayName(folder.folder) + ": ";
    // An unreadable folder shows only the error, none of the counts.
    if (folder.error)
        return line + "could not be read — " + *folder.error;
    line += "archived " + std::to_string(folder.archivedMessages) + " of " + std::to_string(folder.serverMessages);
    if (!folder.goneFromServer.empty())
        line += "; " + std::to_string(folder.goneFromServer.size()) + " kept, gone from the server";
    return line;
}

} // namespace velmora
