/*
 * Keeps the archive's message index in SQLite: synced messages are upserted together with their
 * full-text rows, copies are soft-deleted and revived, and rows are read back for the visible
 * list, for analysis and for file checks. Public methods take lock_ and wrap their writes in
 * sqlite::inTransaction. The helpers insert, markDeleted and refreshSearchRow run inside the
 * caller's lock and transaction, and reviveRestoredRows relies on load's lock. Full-text rows
 * share the rowid of their messages row and are rebuilt after each insert or metadata change. File
 * paths are stored through storedPath and read back through pathBelow against root_.
 */
#include "archive/ArchiveDatabase.h"

#include "archive/ArchiveDatabaseError.h"
#include "archive/ArchiveRows.h"
#include "archive/CompleteFile.h"
#include "archive/SQLiteStatement.h"
#include "platform/FilesBeneath.h"

#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <ctime>

namespace velmora {

namespace {

// A new message_key inserts a row. An existing one is updated in place: deleted_at is cleared, so
// saving a pruned copy again makes it live, and a NULL deduplication key or path keeps the stored
// one. ?9 serves as both the path and the argument of velmora_file_size, and message_id is derived
// from the key.
constexpr const char* upsertStatement
    = "INSERT INTO messages(message_key, uid, folder, subject, sender, date, has_attachment, preview, eml_path, "
      "deleted_at, deduplication_key, size, message_id, linked_to)\n"
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, velmora_file_size(?9), velmora_message_id(?1), ?11)\n"
      "ON CONFLICT(message_key) DO UPDATE SET subject=excluded.subject, sender=excluded.sender, "
      // A header-only update of a downloaded copy keeps what only the file can tell.
      "date=CASE WHEN excluded.eml_path IS NULL AND messages.eml_path IS NOT NULL "
      "THEN messages.date ELSE excluded.date END, "
      "has_attachment=CASE WHEN excluded.eml_path IS NULL AND messages.eml_path IS NOT NULL "
      "THEN messages.has_attachment ELSE excluded.has_attachment END, "
      "preview=CASE WHEN excluded.eml_path IS NULL AND messages.eml_path IS NOT NULL "
      "THEN messages.preview ELSE excluded.preview END, "
      "eml_path=COALESCE(excluded.eml_path, messages.eml_path), deleted_at=NULL, "
      "size=CASE WHEN excluded.eml_path IS NULL THEN messages.size ELSE excluded.size END, "
      "linked_to=CASE WHEN excluded.eml_path IS NULL THEN messages.linked_to ELSE excluded.linked_to END, "
      "deduplication_key=COALESCE(excluded.deduplication_key, messages.deduplication_key)";

} // namespace

namespace archiverows {

// Columns are read by position, so rowColumns must select key, subject, sender, date, folder,
// has_attachment, preview, eml_path, deleted_at and deduplication_key in that order. The id is
// derived from the key, and a path that pathBelow rejects becomes nullopt.
StoredRow readRow(const sqlite::Statement& row, const platform::Path& root)
{
    StoredRow stored;
    stored.key = row.text(0);
    ArchivedMessage& message = stored.message;
    message.id = ArchiveDatabase::messageID(stored.key);
    message.subject = row.text(1);
    message.sender = row.text(2);
    message.date = Date(row.real(3));
    message.folder = row.text(4);
    message.hasAttachment = row.integer(5) != 0;
    message.preview = row.text(6);
    message.emlPath = ArchiveDatabase::pathBelow(root, row.optionalText(7));
    stored.deleted = !row.isNull(8);
    message.deduplicationKey = row.optionalText(9);
    return stored;
}

} // namespace archiverows

using archiverows::newestFirst;
using archiverows::readRow;
using archiverows::rowColumns;
using archiverows::StoredRow;

// A full-text row carries the rowid of its messages row. message_key is
// UNINDEXED in FTS5, so finding a row by it reads the whole table: once per
// saved message and once per header the sync checks, that grows with the
// square of the archive. By rowid it is one lookup.
void ArchiveDatabase::refreshSearchRow(const std::string& key)
{
    // The full-text row repeats what the message row now holds.
    sqlite::Statement lookup = statements_->get("SELECT rowid FROM messages WHERE message_key = ?");
    lookup.bind(1, key);
    // The row was just written in the same transaction, so finding no row means the database
    // failed; that is thrown instead of leaving a message without a search row.
    if (!lookup.step())
        throw ArchiveDatabaseError::queryFailed("SQLite error");
    std::int64_t rowID = lookup.integer(0);
    // The old full-text row is deleted and a new one inserted from the messages row, so the search
    // text always matches what the upsert kept, not what the caller passed.
    statements_->get("DELETE FROM message_search WHERE rowid = ?").bind(1, rowID).run();
    statements_->get("INSERT INTO message_search(rowid, message_key, text) SELECT rowid, message_key, "
                     "velmora_search_text(subject, sender, preview, folder) FROM messages WHERE rowid = ?")
        .bind(1, rowID)
        .run();
}

void ArchiveDatabase::insert(const ArchivedMessage& message, std::int64_t uid,
    const std::optional<std::string>& emlPath, const std::optional<std::string>& linkedTo)
{
    // The key comes from the message and its UID; the same message under another UID gets a
    // separate row.
    std::string key = messageKey(message, uid);
    // A file fetched again and linked to a copy that was linked to it: the row still owns it.
    const std::optional<std::string> owner = linkedTo == key ? std::nullopt : linkedTo;
    // UIDs are bound as 64-bit integers: IMAP UIDs go up to 4294967295.
    statements_->get(upsertStatement)
        .bind(1, key)
        .bind(2, uid)
        .bind(3, message.folder)
        .bind(4, message.subject)
        .bind(5, message.sender)
        .bind(6, message.date.secondsSince1970())
        .bind(7, std::int64_t(message.hasAttachment ? 1 : 0))
        .bind(8, message.preview)
        .bind(9, storedPath(emlPath))
        .bind(10, message.deduplicationKey)
        .bind(11, owner)
        .run();
    // A downloaded file settles any failure recorded for that folder and UID. Rows with UID 0,
    // such as those from replaceAll, have no failure to clear.
    if (uid != 0 && emlPath)
        statements_->get("DELETE FROM sync_failures WHERE folder = ? AND uid = ?").bind(1, message.folder).bind(2, uid).run();
    refreshSearchRow(key);
}

void ArchiveDatabase::upsert(const ArchivedMessage& message, std::int64_t uid, const std::optional<std::string>& emlPath)
{
    std::lock_guard guard(lock_);
    // One message, one transaction; the sync's batches go through upsertBatch instead.
    sqlite::inTransaction(handle_, [&] {
        insert(message, uid, emlPath);
        noteChange();
    });
}

void ArchiveDatabase::upsertBatch(const std::vector<BatchRow>& rows, std::int64_t downloadedBytes)
{
    std::lock_guard guard(lock_);
    sqlite::inTransaction(handle_, [&] {
        // The day's byte total is accumulated under the local date from today(); a batch with no
        // downloaded bytes leaves the table untouched.
        if (downloadedBytes > 0)
            statements_->get("INSERT INTO download_days(day, bytes) VALUES(?1, ?2) ON CONFLICT(day) DO UPDATE SET "
                             "bytes = bytes + excluded.bytes")
                .bind(1, today())
                .bind(2, downloadedBytes)
                .run();
        for (const BatchRow& row : rows) {
            insert(row.message, row.uid, row.emlPath, row.linkedTo);
            // The folder's progress advances in the same transaction as the row, so a committed
            // progress mark never points past a message that was not committed.
            if (row.progress)
                advanceFolderState(row.message.folder, row.progress->first, row.progress->second, row.uid);
        }
        noteChange();
    });
}


std::int64_t ArchiveDatabase::downloadedOn(const std::string& day)
{
    std::lock_guard guard(lock_);
    sqlite::Statement select = statements_->get("SELECT bytes FROM download_days WHERE day = ?");
    select.bind(1, day);
    // A day with no row downloaded nothing, so it reads as 0.
    return select.step() ? select.integer(0) : 0;
}

std::string ArchiveDatabase::today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    // "%Y-%m-%d" needs ten characters plus the terminator, which fits in 16.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A file back at its old path was restored from the Bin: the copy is live again.
void ArchiveDatabase::reviveRestoredRows()
{
    // Deleted rows are read into memory and the select is closed before any update runs against
    // the same table.
    std::vector<StoredRow> deleted;
    {
        sqlite::Statement select(handle_, std::string(rowColumns) + "WHERE deleted_at IS NOT NULL");
        while (select.step())
            deleted.push_back(readRow(select, root_));
    }
    for (const StoredRow& row : deleted) {
        // Only a row whose path is still below the root and whose file is complete comes back;
        // every other deleted row stays deleted.
        if (!row.message.emlPath || !isCompleteMessageFile(root_, *row.message.emlPath))
            continue;
        // Each revived row gets its own transaction; load calls this while already holding lock_,
        // which is why no lock is taken here.
        sqlite::inTransaction(handle_, [&] {
            sqlite::Statement(handle_, "UPDATE messages SET deleted_at = NULL WHERE message_key = ?")
                .bind(1, row.key)
                .run();
            refreshSearchRow(row.key);
            noteChange();
        });
    }
}

std::vector<ArchivedMessage> ArchiveDatabase::load()
{
    std::lock_guard guard(lock_);
    reviveRestoredRows();
    std::vector<ArchivedMessage> messages;
    // Growing a million records by doubling would hold them twice at the end.
    if (const auto rows = keptRowCount(); rows && *rows > 0)
        messages.reserve(static_cast<std::size_t>(*rows));
    // Only live rows are listed, after the revival above so restored files appear in the same
    // load.
    sqlite::Statement select(handle_, std::string(rowColumns) + "WHERE deleted_at IS NULL" + newestFirst);
    while (select.step())
        messages.push_back(readRow(select, root_).message);
    return messages;
}

std::optional<ArchivedMessage> ArchiveDatabase::message(const UUID& id)
{
    std::lock_guard guard(lock_);
    sqlite::Statement select(handle_, std::string(rowColumns) + "WHERE message_id = ? AND deleted_at IS NULL");
    // message_id is compared as the UUID's raw bytes, not as text.
    select.bindBlob(1, id.bytes());
    if (!select.step())
        return std::nullopt;
    return readRow(select, root_).message;
}

namespace {

// Calls `receiver` once per run of two or more equal keys; the key index
// brings equal keys together, so one remembered key suffices.
void readSharedKeys(sqlite3* handle, AnalysisRowReceiver& receiver)
{
    // Reading through messages_unique returns the keys in index order, so equal keys arrive next
    // to each other.
    sqlite::Statement select(handle,
        "SELECT deduplication_key, rowid FROM messages INDEXED BY messages_unique WHERE deleted_at IS NULL AND "
        "deduplication_key IS NOT NULL ORDER BY deduplication_key");
    std::string key;
    std::vector<std::int64_t> run;
    auto endRun = [&] {
        // A key held by a single row is not reported. For example, keys a, a, b, c, c, c on rows 1
        // to 6 give sharedKey([1, 2]) and then sharedKey([4, 5, 6]).
        if (run.size() > 1)
            receiver.sharedKey(run);
        run.clear();
    };
    while (select.step()) {
        const std::string_view next = select.textView(0);
        // The key is copied because the view into the statement is no longer valid after the next
        // step.
        if (run.empty() || next != key) {
            endRun();
            key.assign(next);
        }
        run.push_back(select.integer(1));
    }
    // Closes the last run, which no later key change would end.
    endRun();
}

} // namespace

void ArchiveDatabase::readForAnalysis(AnalysisRowReceiver& receiver)
{
    std::lock_guard guard(lock_);
    // Both passes share one transaction, so the shared keys and the rows come from the same state
    // of the table.
    sqlite::inTransaction(handle_, [&] {
        readSharedKeys(handle_, receiver);
        sqlite::Statement select(handle_,
            "SELECT rowid, message_id, message_key, date, sender, subject, size FROM messages NOT INDEXED WHERE "
            "deleted_at IS NULL");
        // The row is reused across steps; its text views point into the current step, which
        // matches the receiver's rule that the texts are valid only during the call.
        AnalysisRow row;
        while (select.step()) {
            row.rowID = select.integer(0);
            const auto idBytes = select.blob(1);
            // A message_id blob of UUID size is taken as is; a NULL or differently sized value
            // falls back to deriving the id from the key.
            if (idBytes.size() == UUID::Bytes().size()) {
                UUID::Bytes bytes;
                std::copy(idBytes.begin(), idBytes.end(), bytes.begin());
                row.id = UUID(bytes);
            } else {
                row.id = messageID(select.textView(2));
            }
            row.date = Date(select.real(3));
            row.sender = select.textView(4);
            row.subject = select.textView(5);
            row.size = select.isNull(6) ? std::nullopt : std::optional(select.integer(6));
            receiver.row(row);
        }
    });
}

bool ArchiveDatabase::contains(const std::string& folder, std::int64_t uid)
{
    std::lock_guard guard(lock_);
    sqlite::Statement statement(
        handle_, "SELECT 1 FROM messages WHERE folder = ? AND uid = ? AND uid != 0 AND deleted_at IS NULL LIMIT 1");
    statement.bind(1, folder).bind(2, uid);
    return statement.step();
}

bool ArchiveDatabase::rawMessageExists(const std::string& folder, std::int64_t uid)
{
    std::lock_guard guard(lock_);
    // The copy counts only when it is live, its full-text row exists under the same rowid and key,
    // and its file is complete below the root.
    sqlite::Statement statement(handle_,
        // "uid != 0" lets the lookup use the partial (folder, uid) index.
        "SELECT eml_path FROM messages WHERE folder = ? AND uid = ? AND uid != 0 AND deleted_at IS NULL AND EXISTS (SELECT 1 "
        "FROM message_search WHERE message_search.rowid = messages.rowid AND message_search.message_key = "
        "messages.message_key) LIMIT 1");
    statement.bind(1, folder).bind(2, uid);
    if (!statement.step() || statement.isNull(0))
        return false;
    std::optional<std::string> path = pathBelow(root_, statement.text(0));
    return path && isCompleteMessageFile(root_, *path);
}

void ArchiveDatabase::markDeleted(const ArchivedMessage& message, double deletedAt)
{
    // With a path, every row stored under that path is marked, linked copies included; without
    // one, the row is matched by key or by folder, subject, sender and date. The caller holds
    // lock_ and the transaction.
    sqlite::Statement update(handle_, message.emlPath
            ? "UPDATE messages SET deleted_at = ?1 WHERE eml_path = ?2 RETURNING message_key"
            : "UPDATE messages SET deleted_at = ?1 WHERE message_key = ?3 OR (folder = ?4 AND subject = ?5 AND "
              "sender = ?6 AND date = ?7) RETURNING message_key");
    update.bind(1, deletedAt);
    if (message.emlPath)
        update.bind(2, storedPath(*message.emlPath));
    else
        update.bind(3, message.id.text())
            .bind(4, message.folder)
            .bind(5, message.subject)
            .bind(6, message.sender)
            .bind(7, message.date.secondsSince1970());
    std::vector<std::string> deleted;
    // RETURNING gives the key of each row this call marked, so linked copies are handed over only
    // for those rows.
    while (update.step())
        deleted.push_back(update.text(0));
    // Copies linked to a pruned row keep the file: one of them owns it now.
    for (const std::string& key : deleted)
        handOverLinkedCopies(key);
}

void ArchiveDatabase::deleteMessages(const std::vector<ArchivedMessage>& messages)
{
    std::lock_guard guard(lock_);
    double now = Date::now().secondsSince1970();
    // durable is passed as true here, as in replaceAll and removeRowsOutsideRoot.
    sqlite::inTransaction(handle_,
        [&] {
            for (const ArchivedMessage& message : messages)
                markDeleted(message, now);
            noteChange();
            // By rowid, through the index of soft-deleted rows: no pass over the full-text table.
            sqlite::execute(handle_,
                "DELETE FROM message_search WHERE rowid IN (SELECT rowid FROM messages WHERE deleted_at IS NOT NULL)");
        },
        /*durable=*/true);
}

void ArchiveDatabase::updateDate(Date date, const std::string& emlPath)
{
    std::lock_guard guard(lock_);
    sqlite::inTransaction(handle_, [&] {
        sqlite::Statement(handle_, "UPDATE messages SET date = ? WHERE eml_path = ?")
            .bind(1, date.secondsSince1970())
            .bind(2, storedPath(emlPath))
            .run();
        noteChange();
    });
}

void ArchiveDatabase::updateMetadata(const std::string& subject, const std::string& sender, Date date,
    const std::string& preview, const std::optional<std::string>& deduplicationKey, const std::string& emlPath)
{
    std::lock_guard guard(lock_);
    // The stored form of the path is computed once and used for both the update and the lookup of
    // live rows.
    const std::string stored = storedPath(emlPath);
    // The full-text rows change with the rows, or search would keep finding
    // the text from before the repair.
    sqlite::inTransaction(handle_, [&] {
        sqlite::Statement(handle_,
            "UPDATE messages SET subject = ?, sender = ?, date = ?, preview = ?, deduplication_key = ? WHERE eml_path = ?")
            .bind(1, subject)
            .bind(2, sender)
            .bind(3, date.secondsSince1970())
            .bind(4, preview)
            .bind(5, deduplicationKey)
            .bind(6, stored)
            .run();
        std::vector<std::string> keys;
        // Only live rows get their full-text rows rebuilt; deleted rows lost theirs in
        // deleteMessages.
        sqlite::Statement live(handle_, "SELECT message_key FROM messages WHERE eml_path = ? AND deleted_at IS NULL");
        live.bind(1, stored);
        while (live.step())
            keys.push_back(live.text(0));
        for (const std::string& key : keys)
            refreshSearchRow(key);
        noteChange();
    });
}

void ArchiveDatabase::updateDeduplicationKey(const std::string& key, const std::string& emlPath)
{
    std::lock_guard guard(lock_);
    sqlite::inTransaction(handle_, [&] {
        sqlite::Statement(handle_, "UPDATE messages SET deduplication_key = ? WHERE eml_path = ?")
            .bind(1, key)
            .bind(2, storedPath(emlPath))
            .run();
        noteChange();
    });
}

void ArchiveDatabase::replaceAll(const std::vector<ArchivedMessage>& messages)
{
    std::lock_guard guard(lock_);
    sqlite::inTransaction(handle_,
        [&] {
            // Full-text rows go first so that no row is left pointing at a messages row that no
            // longer exists.
            sqlite::execute(handle_, "DELETE FROM message_search");
            sqlite::execute(handle_, "DELETE FROM messages");
            // Nothing is stored any more: the next sync walks every folder.
            sqlite::execute(handle_, "DELETE FROM folder_sync_state");
            for (const ArchivedMessage& message : messages)
                insert(message, 0, std::nullopt);
            noteChange();
        },
        /*durable=*/true);
}

} // namespace velmora

namespace velmora {

std::int64_t ArchiveDatabase::removeRowsOutsideRoot()
{
    std::lock_guard guard(lock_);
    // Keys are collected before the transaction, so the select is closed by the time the rows are
    // deleted.
    std::vector<std::string> refused;
    {
        sqlite::Statement select(handle_, "SELECT message_key, eml_path FROM messages WHERE eml_path IS NOT NULL");
        while (select.step())
            if (!platform::isCleanRelativePath(select.text(1)))
                refused.push_back(select.text(0));
    }
    sqlite::inTransaction(
        handle_,
        [&] {
            for (const std::string& key : refused) {
                // The full-text row is found through the messages rowid, so it must be deleted
                // before the messages row it hangs on.
                statements_->get("DELETE FROM message_search WHERE rowid = (SELECT rowid FROM messages WHERE "
                                 "message_key = ?)")
                    .bind(1, key)
                    .run();
                statements_->get("DELETE FROM messages WHERE message_key = ?").bind(1, key).run();
            }
            noteChange();
        },
        /*durable=*/true);
    // The count is of rows refused by the path check; a key that no longer exists still counts.
    return static_cast<std::int64_t>(refused.size());
}

std::int64_t ArchiveDatabase::missingFileCount()
{
    std::lock_guard guard(lock_);
    std::int64_t missing = 0;
    // A row counts as missing when its path is not below the root or its file is incomplete; rows
    // without a path are never counted.
    sqlite::Statement select(handle_, "SELECT eml_path FROM messages WHERE eml_path IS NOT NULL AND deleted_at IS NULL");
    while (select.step()) {
        std::optional<std::string> path = pathBelow(root_, select.text(0));
        if (!path || !isCompleteMessageFile(root_, *path))
            ++missing;
    }
    return missing;
}

} // namespace velmora
