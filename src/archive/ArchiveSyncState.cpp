// What the index remembers of each server folder between syncs.
#include "archive/ArchiveDatabase.h"

#include "archive/ArchiveDatabaseError.h"
#include "archive/SQLiteStatement.h"

namespace velmora {

namespace {

std::string_view modeName(SyncMode mode)
{
    // Every mode other than download is stored as "headers".
    return mode == SyncMode::download ? "download" : "headers";
}

} // namespace

// A new (folder, mode) row starts with uid_next 0; an existing one only grows highest_uid, so a
// stored 120 and a uid of 90 keep 120.
void ArchiveDatabase::advanceFolderState(const std::string& folder, SyncMode mode, std::int64_t uidValidity,
    std::int64_t uid)
{
    // A state of another generation is never advanced: it was retired first.
    statements_->get(
        "INSERT INTO folder_sync_state(folder, mode, uid_validity, uid_next, highest_uid) VALUES(?, ?, ?, 0, ?) "
        "ON CONFLICT(folder, mode) DO UPDATE SET highest_uid = max(highest_uid, excluded.highest_uid) "
        "WHERE uid_validity = excluded.uid_validity")
        .bind(1, folder)
        .bind(2, modeName(mode))
        .bind(3, uidValidity)
        .bind(4, uid)
        .run();
}

std::optional<FolderSyncState> ArchiveDatabase::folderSyncState(const std::string& folder, SyncMode mode)
{
    // Gives nullopt when no row exists for that folder and mode; the five columns fill
    // FolderSyncState's fields in order.
    std::lock_guard guard(lock_);
    sqlite::Statement statement(handle_,
        "SELECT uid_validity, uid_next, highest_uid, pruned_count, row_count FROM folder_sync_state WHERE folder = ? "
        "AND mode = ?");
    statement.bind(1, folder).bind(2, modeName(mode));
    if (!statement.step())
        return std::nullopt;
    return FolderSyncState {statement.integer(0), statement.integer(1), statement.integer(2), statement.integer(3),
        statement.integer(4)};
}

void ArchiveDatabase::recordSyncFailure(const std::string& folder, std::int64_t uid, const std::string& reason)
{
    std::lock_guard guard(lock_);
    // With OR REPLACE, a row clashing with a unique key of sync_failures replaces the old one
    // instead of failing the insert.
    statements_->get("INSERT OR REPLACE INTO sync_failures(folder, uid, reason) VALUES(?, ?, ?)")
        .bind(1, folder)
        .bind(2, uid)
        .bind(3, reason)
        .run();
}

std::vector<std::pair<std::int64_t, std::string>> ArchiveDatabase::syncFailures(const std::string& folder)
{
    std::lock_guard guard(lock_);
    // Failures come back in ascending uid order.
    sqlite::Statement select(handle_, "SELECT uid, reason FROM sync_failures WHERE folder = ? ORDER BY uid");
    select.bind(1, folder);
    std::vector<std::pair<std::int64_t, std::string>> failures;
    while (select.step())
        failures.emplace_back(select.integer(0), select.text(1));
    return failures;
}

// ?1 serves both count subqueries, so the folder is bound once; rows with uid 0 are counted in
// neither. Unlike advanceFolderState, this overwrites uid_next, while highest_uid still only grows
// and a row of another uid_validity stays untouched.
void ArchiveDatabase::recordFolderSyncState(const std::string& folder, SyncMode mode, const FolderSyncState& state)
{
    std::lock_guard guard(lock_);
    // The pruned rows and all rows are counted here, at the end of the walk
    // that had the chance to fetch them again.
    sqlite::Statement(handle_,
        "INSERT INTO folder_sync_state(folder, mode, uid_validity, uid_next, highest_uid, pruned_count, row_count) "
        "VALUES(?1, ?2, ?3, ?4, ?5, (SELECT count(*) FROM messages WHERE folder = ?1 AND uid != 0 AND deleted_at IS "
        "NOT NULL), (SELECT count(*) FROM messages WHERE folder = ?1 AND uid != 0)) ON CONFLICT(folder, mode) DO "
        "UPDATE SET uid_next = excluded.uid_next, highest_uid = max(highest_uid, excluded.highest_uid), "
        "pruned_count = excluded.pruned_count, row_count = excluded.row_count WHERE uid_validity = "
        "excluded.uid_validity")
        .bind(1, folder)
        .bind(2, modeName(mode))
        .bind(3, state.uidValidity)
        .bind(4, state.uidNext)
        .bind(5, state.highestUID)
        .run();
}

std::vector<StoredFolderMessage> ArchiveDatabase::storedMessages(const std::string& folder)
{
    // Drops the keys from folderRowsByKey and keeps its row order; the lock is taken there.
    std::vector<StoredFolderMessage> stored;
    for (auto& [key, message] : folderRowsByKey(folder))
        stored.push_back(std::move(message));
    return stored;
}

std::vector<std::pair<std::string, StoredFolderMessage>> ArchiveDatabase::folderRowsByKey(const std::string& folder)
{
    std::lock_guard guard(lock_);
    // "uid != 0" keeps to the partial (folder, uid) index: one range, not a table scan.
    sqlite::Statement statement(handle_,
        "SELECT m.message_key, m.uid, m.eml_path, m.deleted_at IS NOT NULL, EXISTS (SELECT 1 FROM message_search s "
        "WHERE s.rowid = m.rowid AND s.message_key = m.message_key) FROM messages m WHERE m.folder = ? AND m.uid != 0");
    statement.bind(1, folder);
    std::vector<std::pair<std::string, StoredFolderMessage>> rows;
    // pathBelow resolves the nullable eml_path against root_; the last column is true only when a
    // search row with the same rowid still carries this key.
    while (statement.step())
        rows.emplace_back(statement.text(0),
            StoredFolderMessage {statement.integer(1), pathBelow(root_, statement.optionalText(2)), statement.integer(3) != 0,
                statement.integer(4) != 0});
    return rows;
}

void ArchiveDatabase::keepEarlierGeneration(const std::string& folder, const std::vector<EarlierGenerationRow>& rows,
    std::int64_t newValidity)
{
    std::lock_guard guard(lock_);
    // The renames and the reset of the folder's sync state commit together or not at all.
    sqlite::inTransaction(handle_,
        [&] {
            // Each row moves from oldKey to newKey, and its uid is set to 0, taking it out of the
            // folder's (folder, uid) range that folderRowsByKey reads.
            for (const EarlierGenerationRow& row : rows) {
                // The id follows the key: `show` finds the row by it.
                sqlite::Statement(handle_, "UPDATE messages SET message_key = ?1, message_id = velmora_message_id(?1), "
                                           "uid = 0, eml_path = ?2 WHERE message_key = ?3")
                    .bind(1, row.newKey)
                    .bind(2, storedPath(row.newPath))
                    .bind(3, row.oldKey)
                    .run();
                // The file keeps its inode (linked, then the old name removed): links to it stay.
                sqlite::Statement(handle_, "UPDATE messages SET linked_to = ? WHERE linked_to = ?")
                    .bind(1, row.newKey)
                    .bind(2, row.oldKey)
                    .run();
                // Deleted rows get no search row refreshed for their new key.
                if (!row.deleted)
                    refreshSearchRow(row.newKey);
            }
            noteChange();
            // Every mode's state for the folder is dropped, then both modes are recreated at
            // newValidity with uid_next and highest_uid at 0, so later upserts of that generation
            // match.
            sqlite::Statement(handle_, "DELETE FROM folder_sync_state WHERE folder = ?").bind(1, folder).run();
            for (SyncMode mode : {SyncMode::headersOnly, SyncMode::download})
                sqlite::Statement(handle_,
                    "INSERT INTO folder_sync_state(folder, mode, uid_validity, uid_next, highest_uid) VALUES(?, ?, ?, 0, 0)")
                    .bind(1, folder)
                    .bind(2, modeName(mode))
                    .bind(3, newValidity)
                    .run();
        },
        /*durable=*/true); // the old file names are removed right after
}

} // namespace velmora
