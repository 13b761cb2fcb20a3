#include "archive/ArchiveDatabase.h"

#include "archive/ArchiveDatabaseError.h"
#include "archive/ArchiveSQLFunctions.h"
#include "archive/SQLiteStatement.h"
#include "platform/FilesBeneath.h"

#include <sqlite3.h>

#include <fstream>
#include <string_view>

namespace velmora {

namespace {

constexpr const char* createMessagesTable = "CREATE TABLE IF NOT EXISTS messages (\n"
                                            "    message_key TEXT PRIMARY KEY,\n"
                                            "    uid INTEGER NOT NULL,\n"
                                            "    folder TEXT NOT NULL,\n"
                                            "    subject TEXT NOT NULL,\n"
                                            "    sender TEXT NOT NULL,\n"
                                            "    date REAL NOT NULL,\n"
                                            "    has_attachment INTEGER NOT NULL DEFAULT 0,\n"
                                            "    preview TEXT NOT NULL,\n"
                                            "    eml_path TEXT,\n"
                                            "    deleted_at REAL,\n"
                                            "    deduplication_key TEXT,\n"
                                            "    size INTEGER,\n"
                                            "    message_id BLOB,\n"
                                            "    linked_to TEXT\n"
                                            ")";
constexpr const char* createFolderUIDIndex
    = "CREATE UNIQUE INDEX messages_folder_uid ON messages(folder, uid) WHERE uid != 0";
// Version 1 adds the per-folder sync state; earlier archives have version 0.
// Version 2 stores file paths relative to the archive's root. Version 3 keeps
// every full-text row equal to its row (earlier repairs left some stale).
// Version 4 keeps each file's size and each row's id in the row, and makes the
// full-text rows case-folded trigram text, so a search is a lookup. Version 5
// keeps the archive's figures with the generation of the rows they describe.
// Version 6 names, for a row whose file is a hard link of another copy's,
// the row that owns the file (linked_to), so the disk usage counts it once,
// counts the bytes downloaded each day, keeps each folder's row count at its
// last walk's end, and the messages a sync could not fetch.
constexpr int schemaVersion = 6;
constexpr const char* createFolderSyncStateTable = "CREATE TABLE IF NOT EXISTS folder_sync_state (\n"
                                                   "    folder TEXT NOT NULL,\n"
                                                   "    mode TEXT NOT NULL,\n"
                                                   "    uid_validity INTEGER NOT NULL,\n"
                                                   "    uid_next INTEGER NOT NULL DEFAULT 0,\n"
                                                   "    highest_uid INTEGER NOT NULL DEFAULT 0,\n"
                                                   "    pruned_count INTEGER NOT NULL DEFAULT 0,\n"
                                                   "    row_count INTEGER NOT NULL DEFAULT 0,\n"
                                                   "    PRIMARY KEY (folder, mode)\n"
                                                   ")";
// The bytes of mail downloaded on each local day ("2026-12-14"), for an
// account's daily download limit.
constexpr const char* createDownloadDaysTable = "CREATE TABLE IF NOT EXISTS download_days (\n"
                                                "    day TEXT PRIMARY KEY,\n"
                                                "    bytes INTEGER NOT NULL DEFAULT 0\n"
                                                ")";
// The messages a sync could not fetch, with the server's reason, until one is
// stored after all.
constexpr const char* createSyncFailuresTable = "CREATE TABLE IF NOT EXISTS sync_failures (\n"
                                                "    folder TEXT NOT NULL,\n"
                                                "    uid INTEGER NOT NULL,\n"
                                                "    reason TEXT NOT NULL,\n"
                                                "    PRIMARY KEY (folder, uid)\n"
                                                ")";
// The statistics of the live rows, as last worked out, for the `generation`
// they were worked out at; every change of the messages table counts the
// generation up in its own transaction, so figures of an older one are never used.
constexpr const char* createFiguresTable = "CREATE TABLE IF NOT EXISTS archive_figures (\n"
                                           "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
                                           "    generation INTEGER NOT NULL DEFAULT 0,\n"
                                           "    figures_generation INTEGER,\n"
                                           "    stored_messages INTEGER,\n"
                                           "    unique_messages INTEGER,\n"
                                           "    attachments INTEGER,\n"
                                           "    total_bytes INTEGER,\n"
                                           "    oldest_date REAL,\n"
                                           "    newest_date REAL,\n"
                                           "    file_bytes INTEGER,\n"
                                           "    copies_linked INTEGER NOT NULL DEFAULT 0\n"
                                           ")";
// Trigrams find any substring of three characters or more; detail=none keeps
// the index small, and the text itself confirms each candidate.
constexpr const char* createSearchTable
    = "CREATE VIRTUAL TABLE IF NOT EXISTS message_search USING fts5(message_key UNINDEXED, text, "
      "tokenize = 'trigram case_sensitive 1', detail = none)";

void tryExecute(sqlite3* handle, const char* sql)
{
    sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
}

bool folderUIDIndexIsCurrent(sqlite3* handle)
{
    sqlite::Statement statement(handle, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?");
    statement.bind(1, std::string_view("messages_folder_uid"));
    return statement.step() && statement.text(0) == createFolderUIDIndex;
}

} // namespace

ArchiveDatabase::ArchiveDatabase(const std::optional<platform::Path>& url)
{
    platform::Path file;
    if (url) {
        file = *url;
    } else {
        platform::createFolder(platform::velmoraDataFolder());
        file = platform::velmoraDataFolder() / "archive.sqlite";
    }
    root_ = std::filesystem::absolute(file).lexically_normal().parent_path();
    open(file);
    try {
        configure();
        createSchema();
        statements_ = std::make_unique<sqlite::StatementCache>(handle_);
    } catch (...) {
        sqlite3_close_v2(handle_);
        handle_ = nullptr;
        throw;
    }
}

ArchiveDatabase::~ArchiveDatabase()
{
    statements_.reset();
    sqlite3_close_v2(handle_);
}

void ArchiveDatabase::open(const platform::Path& file)
{
    if (sqlite3_open_v2(file.c_str(), &handle_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK)
        return;
    std::string text = sqlite::message(handle_);
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    throw ArchiveDatabaseError::openFailed(text);
}

void ArchiveDatabase::configure()
{
    // The file may come from an imported package: refuse writes to the schema
    // table and keep code in the schema (our schema has no triggers or views)
    // from running.
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle_, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    registerArchiveFunctions(handle_, root_);
    // A second process on the same archive waits for its turn instead of failing.
    sqlite3_busy_timeout(handle_, 5000);
    // WAL: one transaction per message into messages plus message_search costs
    // about 1.2 ms with the rollback journal and synchronous FULL, 0.3 ms with WAL
    // and FULL, 0.1 ms with WAL and NORMAL (measured on this kind of machine).
    // At NORMAL a crash of the process loses nothing that was committed; a
    // power loss can roll back the last commits before the WAL was synced, never
    // corrupt the file. What such a loss costs: a downloaded message whose .eml
    // was already synced loses its row and is downloaded again at the next sync
    // (the same bytes replace the file); an imported message loses its row.
    // Commits that follow a move to the Bin (soft delete, clearing) are run at
    // FULL, so they are on disk before the call returns.
    sqlite::execute(handle_, "PRAGMA journal_mode = WAL");
    sqlite::execute(handle_, "PRAGMA synchronous = NORMAL");
}

bool ArchiveDatabase::needsLongUpgrade(const platform::Path& file)
{
    if (!platform::pathExists(file))
        return false;
    sqlite3* handle = nullptr;
    bool upgrade = false;
    if (sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        try {
            sqlite::Statement version(handle, "PRAGMA user_version");
            // The versions before 4 lack the stored sizes, ids and folded full-text
            // rows; those before 6 rebuild the figures' index.
            if (version.step() && version.integer(0) < 6)
                upgrade = sqlite::Statement(handle, "SELECT 1 FROM messages LIMIT 1").step();
        } catch (...) {
        }
    }
    sqlite3_close_v2(handle);
    return upgrade;
}

void ArchiveDatabase::createSchema()
{
    // Opening a current archive writes nothing, so a command opening it while
    // a sync in another process writes neither waits nor fails.
    if (schemaIsCurrent())
        return;
    // One transaction, so a process killed half-way never leaves messages
    // without message_search; immediate, so another process's writing is
    // waited for instead of failing the open.
    sqlite::inTransaction(handle_, [this] { createSchemaSteps(); }, false, sqlite::Begin::immediate);
}

// Everything createSchemaSteps would make or mend is there already.
bool ArchiveDatabase::schemaIsCurrent()
{
    bool current = false;
    sqlite::inTransaction(handle_, [&] {
        sqlite::Statement version(handle_, "PRAGMA user_version");
        if (!version.step() || version.integer(0) != schemaVersion)
            return;
        sqlite::Statement objects(handle_,
            "SELECT count(*) FROM sqlite_master WHERE name IN ('messages', 'message_search', 'folder_sync_state', "
            "'archive_figures', 'messages_date', 'messages_deleted', 'messages_live_folder', 'messages_id', "
            "'messages_eml_path', 'messages_unique', 'messages_linked_to', 'download_days', 'sync_failures')");
        sqlite::Statement figures(handle_, "SELECT 1 FROM archive_figures WHERE id = 1");
        current = objects.step() && objects.integer(0) == 13 && figures.step() && folderUIDIndexIsCurrent(handle_)
            && !searchRowsLookMisplaced();
    });
    return current;
}

void ArchiveDatabase::createSchemaSteps()
{
    sqlite::execute(handle_, createMessagesTable);
    // Older indexes lack these columns; on a current one the ALTER fails, which is fine.
    for (const char* column :
        {"deleted_at REAL", "deduplication_key TEXT", "size INTEGER", "message_id BLOB", "linked_to TEXT"})
        tryExecute(handle_, (std::string("ALTER TABLE messages ADD COLUMN ") + column).c_str());
    // Rebuilding the unique index costs a pass over every row, so it is only
    // replaced when its definition differs.
    if (!folderUIDIndexIsCurrent(handle_)) {
        sqlite::execute(handle_, "DROP INDEX IF EXISTS messages_folder_uid");
        sqlite::execute(handle_, createFolderUIDIndex);
    }
    std::int64_t version = 0;
    if (sqlite::Statement statement(handle_, "PRAGMA user_version"); statement.step())
        version = statement.integer(0);
    if (version < 4)
        sqlite::execute(handle_, "DROP TABLE IF EXISTS message_search");
    sqlite::execute(handle_, createSearchTable);
    // An archive without sync state is walked in full once by its next sync,
    // which then records the state; nothing else needs converting.
    sqlite::execute(handle_, createFolderSyncStateTable);
    tryExecute(handle_, "ALTER TABLE folder_sync_state ADD COLUMN row_count INTEGER NOT NULL DEFAULT 0");
    sqlite::execute(handle_, createDownloadDaysTable);
    sqlite::execute(handle_, createSyncFailuresTable);
    sqlite::execute(handle_, createFiguresTable);
    tryExecute(handle_, "ALTER TABLE archive_figures ADD COLUMN copies_linked INTEGER NOT NULL DEFAULT 0");
    sqlite::execute(handle_, "INSERT OR IGNORE INTO archive_figures(id) VALUES (1)");
    // Kept figures of an earlier release are of other rules (file bytes of
    // linked copies), or miss rows it wrote without counting up.
    if (version < 6)
        sqlite::execute(handle_, "UPDATE archive_figures SET generation = generation + 1 WHERE id = 1");
    // The figures' index gains the linked column.
    if (version < 6)
        sqlite::execute(handle_, "DROP INDEX IF EXISTS messages_unique");
    if (version < 2)
        storePathsRelative();
    // Opening a current, consistent archive reads no whole table.
    if (version < 4)
        fillRowsOfEarlierLayout();
    else if (searchRowsLookMisplaced())
        alignSearchRows();
    createIndexes();
    if (version < schemaVersion)
        sqlite::execute(handle_, ("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
}

// Built once each (a pass over the table) when missing; after the rows are
// filled, so filling does not update them row by row.
void ArchiveDatabase::createIndexes()
{
    // A page of the newest rows, and the few soft-deleted rows, without reading every row.
    sqlite::execute(handle_, "CREATE INDEX IF NOT EXISTS messages_date ON messages(date)");
    sqlite::execute(handle_,
        "CREATE INDEX IF NOT EXISTS messages_deleted ON messages(deleted_at) WHERE deleted_at IS NOT NULL");
    // A folder's newest live rows, and the folders that have live rows.
    sqlite::execute(handle_,
        "CREATE INDEX IF NOT EXISTS messages_live_folder ON messages(folder, date) WHERE deleted_at IS NULL");
    // A message by its id (show), and the rows of one file (deleting, repairs).
    sqlite::execute(handle_, "CREATE INDEX IF NOT EXISTS messages_id ON messages(message_id)");
    sqlite::execute(handle_, "CREATE INDEX IF NOT EXISTS messages_eml_path ON messages(eml_path)");
    // The statistics read one entry per live row from here instead of the table.
    sqlite::execute(handle_, "CREATE INDEX IF NOT EXISTS messages_unique ON messages(deduplication_key, date, "
                             "has_attachment, size, linked_to) WHERE deleted_at IS NULL");
    // The copies linked to a row, to hand the file over when that row goes.
    sqlite::execute(handle_,
        "CREATE INDEX IF NOT EXISTS messages_linked_to ON messages(linked_to) WHERE linked_to IS NOT NULL");
}

// Every row gains its id and its file's size, and every live row a full-text
// row in the current form, in the transaction that opens the archive.
void ArchiveDatabase::fillRowsOfEarlierLayout()
{
    sqlite::execute(handle_,
        "UPDATE messages SET message_id = velmora_message_id(message_key), size = velmora_file_size(eml_path)");
    sqlite::execute(handle_, "DELETE FROM message_search");
    sqlite::execute(handle_, "INSERT INTO message_search(rowid, message_key, text) SELECT rowid, message_key, "
                             "velmora_search_text(subject, sender, preview, folder) FROM messages WHERE deleted_at "
                             "IS NULL");
}

// A VACUUM renumbers the rows of a table without an integer primary key,
// which leaves the newest live row's full-text row elsewhere: one lookup tells.
bool ArchiveDatabase::searchRowsLookMisplaced()
{
    sqlite::Statement newest(handle_,
        "SELECT EXISTS (SELECT 1 FROM message_search s WHERE s.rowid = m.rowid AND s.message_key = m.message_key) "
        "FROM messages m WHERE m.deleted_at IS NULL ORDER BY m.rowid DESC LIMIT 1");
    return newest.step() && newest.integer(0) == 0;
}

// Full-text rows are kept on the rowid of their messages row (see
// refreshSearchRow). An index written by an earlier release, or renumbered by
// a VACUUM, is brought into line once: misplaced rows move to their row's
// rowid, rows of no message go.
void ArchiveDatabase::alignSearchRows()
{
    const char* misplaced = "SELECT rowid FROM message_search s WHERE NOT EXISTS (SELECT 1 FROM messages m WHERE "
                            "m.rowid = s.rowid AND m.message_key = s.message_key)";
    if (!sqlite::Statement(handle_, std::string(misplaced) + " LIMIT 1").step())
        return;
    sqlite::execute(handle_, "CREATE TEMP TABLE realigned AS SELECT m.rowid AS row_id, s.message_key, s.text "
                             "FROM message_search s JOIN messages m ON m.message_key = s.message_key WHERE m.rowid "
                             "!= s.rowid");
    sqlite::execute(handle_, (std::string("DELETE FROM message_search WHERE rowid IN (") + misplaced + ")").c_str());
    sqlite::execute(handle_, "INSERT OR REPLACE INTO message_search(rowid, message_key, text) "
                             "SELECT row_id, message_key, text FROM realigned");
    sqlite::execute(handle_, "DROP TABLE temp.realigned");
}

// Earlier releases stored absolute paths. A path below this root keeps the
// part below it; a path through ".../accounts/<this account>/" (an archive
// moved or imported by an earlier release) or through the data folder of the
// single-archive layout keeps the part after that. Anything else stays as it
// was and, not being a clean relative path, reads as a missing file.
void ArchiveDatabase::storePathsRelative()
{
    const std::string marker = "/accounts/" + root_.filename().string() + "/";
    const platform::Path legacyRoot = platform::velmoraDataFolder();
    auto relative = [&](const std::string& path) -> std::optional<std::string> {
        if (auto below = platform::relativePathBelow(root_, path))
            return below;
        if (auto at = path.find(marker); at != std::string::npos) {
            std::string rest = path.substr(at + marker.size());
            return platform::isCleanRelativePath(rest) ? std::optional(rest) : std::nullopt;
        }
        return platform::relativePathBelow(legacyRoot, path);
    };
    std::vector<std::pair<std::string, std::string>> changes;
    {
        sqlite::Statement select(handle_, "SELECT message_key, eml_path FROM messages WHERE eml_path LIKE '/%'");
        while (select.step())
            if (auto converted = relative(select.text(1)))
                changes.emplace_back(select.text(0), *converted);
    }
    sqlite::Statement update(handle_, "UPDATE messages SET eml_path = ? WHERE message_key = ?");
    for (const auto& [key, path] : changes) {
        update.bind(1, path).bind(2, key).run();
        update.reset();
    }
}

std::optional<std::string> ArchiveDatabase::storedPath(const std::optional<std::string>& path) const
{
    if (!path)
        return std::nullopt;
    return storedPath(*path);
}

std::string ArchiveDatabase::storedPath(const std::string& path) const
{
    std::optional<std::string> relative = platform::relativePathBelow(root_, path);
    if (!relative)
        throw ArchiveDatabaseError::queryFailed("A message file path lies outside the archive: " + path);
    return *relative;
}

std::optional<std::string> ArchiveDatabase::pathBelow(
    const platform::Path& root, const std::optional<std::string>& stored)
{
    if (!stored || !platform::isCleanRelativePath(*stored))
        return std::nullopt;
    return (root / *stored).string();
}

bool ArchiveDatabase::isDatabaseFile(const platform::Path& file)
{
    constexpr std::string_view magic("SQLite format 3\0", 16);
    std::string head(magic.size(), '\0');
    std::ifstream stream(file, std::ios::binary);
    return stream.read(head.data(), static_cast<std::streamsize>(head.size())) && head == magic;
}

void ArchiveDatabase::backup(const platform::Path& destination)
{
    std::lock_guard guard(lock_);
    sqlite3* target = nullptr;
    if (sqlite3_open_v2(destination.c_str(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
        != SQLITE_OK) {
        sqlite3_close_v2(target);
        throw ArchiveDatabaseError::openFailed("Could not open the snapshot database.");
    }
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", handle_, "main");
    if (!backup) {
        sqlite3_close_v2(target);
        throw ArchiveDatabaseError::queryFailed("Could not start the snapshot database backup.");
    }
    int stepped = sqlite3_backup_step(backup, -1);
    int finished = sqlite3_backup_finish(backup);
    sqlite3_close_v2(target);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw ArchiveDatabaseError::queryFailed("Could not complete the snapshot database backup.");
}

} // namespace velmora
