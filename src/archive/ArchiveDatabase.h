#pragma once

#include "archive/AnalysisRow.h"
#include "archive/FolderSyncState.h"
#include "archive/MessageRowFilter.h"
#include "model/ArchiveStatistics.h"
#include "model/ArchivedMessage.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;

namespace velmora {

namespace sqlite {
class StatementCache;
}

// The SQLite index of one account's archive: one row per archived folder copy
// of a message in `messages`, a full-text row per live row in
// `message_search`, and soft deletion through `deleted_at`. Every operation
// holds the connection's lock from its first statement to its last and fails
// with ArchiveDatabaseError.
class ArchiveDatabase {
public:
    // Opens or creates the file (default: archive.sqlite in the velmora data
    // folder) and brings the schema up to date. The folder holding the file
    // is the archive's root: file paths are stored relative to it, and every
    // path given to or returned by these operations is absolute.
    explicit ArchiveDatabase(const std::optional<platform::Path>& url = std::nullopt);
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase&) = delete;
    ArchiveDatabase& operator=(const ArchiveDatabase&) = delete;

    // Inserts or updates one row and its full-text row in one transaction. An
    // absent path or key keeps the stored one; a soft delete is cleared.
    void upsert(const ArchivedMessage& message, std::int64_t uid, const std::optional<std::string>& emlPath);
    // One row of a batch: upsert, and when progress is given, in the same
    // transaction the folder's progress in that mode rises to this UID, so
    // the recorded progress never runs ahead of the rows.
    struct BatchRow {
        ArchivedMessage message;
        std::int64_t uid = 0;
        std::optional<std::string> emlPath;
        std::optional<std::pair<SyncMode, std::int64_t>> progress; // mode and UIDVALIDITY
        // The file is a hard link of the file this row (its key) owns.
        std::optional<std::string> linkedTo {};
    };
    // Every row of the batch in one transaction, with the bytes of mail the
    // batch downloaded added to today's.
    void upsertBatch(const std::vector<BatchRow>& rows, std::int64_t downloadedBytes = 0);
    // The bytes of mail downloaded on the local day ("2026-12-14").
    std::int64_t downloadedOn(const std::string& day);
    // Today's local date as the days are kept.
    static std::string today();

    // --- Per-folder sync state ---
    std::optional<FolderSyncState> folderSyncState(const std::string& folder, SyncMode mode);
    // The folder reached the end of a walk: its UIDNEXT, and progress up to highestUID.
    void recordFolderSyncState(const std::string& folder, SyncMode mode, const FolderSyncState& state);
    // A message the sync could not fetch, and why; forgotten once it is stored.
    void recordSyncFailure(const std::string& folder, std::int64_t uid, const std::string& reason);
    // The folder's messages that could not be fetched: UID and reason.
    std::vector<std::pair<std::int64_t, std::string>> syncFailures(const std::string& folder);
    // The rows with a UID of one folder; one pass over the folder's index entries.
    std::vector<StoredFolderMessage> storedMessages(const std::string& folder);
    // The current generation's rows with their keys and paths, for re-keying.
    std::vector<std::pair<std::string, StoredFolderMessage>> folderRowsByKey(const std::string& folder);
    // Re-keys the folder's rows as an earlier generation (UID 0, their own
    // keys and paths) and starts the folder's state afresh for newValidity,
    // in one durable transaction.
    void keepEarlierGeneration(const std::string& folder, const std::vector<EarlierGenerationRow>& rows,
        std::int64_t newValidity);
    // Every live row, newest first (rows of one date: the later written
    // first). A soft-deleted row whose file is back at its path is made live
    // again first.
    std::vector<ArchivedMessage> load();
    // The first `limit` rows (all for a negative limit) of load()'s order
    // among the live rows the filter and `admits` accept. Needles narrow the
    // rows through the full-text index; `admits` has the final word.
    std::vector<ArchivedMessage> newest(const MessageRowFilter& filter,
        const std::function<bool(const ArchivedMessage&)>& admits, std::int64_t limit);
    // The live row with this id.
    std::optional<ArchivedMessage> message(const UUID& id);
    // True when opening this index rewrites every row to the current layout
    // (an index of an earlier release that has rows); reads, creates nothing.
    static bool needsLongUpgrade(const platform::Path& file);
    // The statistics of the live rows, each email counted once by its
    // deduplication key (its newest copy), from the index alone.
    ArchiveStatistics statistics();
    // The stored sizes of the live rows' files.
    std::int64_t storedFileBytes();
    // What an analysis reads, in one read transaction so both parts describe
    // the same rows: the groups of rows sharing a key (from the key index,
    // which brings equal keys together), then every live row in table order,
    // each page read once. Nothing is revived.
    void readForAnalysis(AnalysisRowReceiver& receiver);
    // The folders that have live rows.
    std::vector<std::string> liveFolders();
    // How many live rows the folder has.
    std::int64_t liveCount(const std::string& folder);
    bool contains(const std::string& folder, std::int64_t uid);
    // A live, searchable row exists and its .eml file is on disk and not empty.
    bool rawMessageExists(const std::string& folder, std::int64_t uid);
    // Soft-deletes the rows of the given records in one transaction: every row
    // sharing a record's file, or for a record without a file its key or its
    // folder, subject, sender and date.
    void deleteMessages(const std::vector<ArchivedMessage>& messages);
    void updateDate(Date date, const std::string& emlPath);
    void updateMetadata(const std::string& subject, const std::string& sender, Date date, const std::string& preview,
        const std::optional<std::string>& deduplicationKey, const std::string& emlPath);
    void updateDeduplicationKey(const std::string& key, const std::string& emlPath);
    // Empties both tables (soft-deleted rows too) and inserts the records as
    // rows without UID or file, in one transaction.
    void replaceAll(const std::vector<ArchivedMessage>& messages);
    // A consistent copy of the whole database, through SQLite's online backup.
    void backup(const platform::Path& destination);
    // Rows whose stored path does not name a file below the archive's root
    // (an absolute path elsewhere, "..") are removed with their full-text
    // rows; returns how many. Run on an imported package's index.
    std::int64_t removeRowsOutsideRoot();
    // Rows whose stored file is not a complete file below the root.
    std::int64_t missingFileCount();

    // --- Copies kept as hard links of one file ---
    struct CopyRow {
        std::string key; // message_key
        platform::Path path;
        std::string owner; // the key of the row that owns the file: its own, or linked_to
    };
    // The live rows with this deduplication key and stored size and a file.
    std::vector<CopyRow> liveCopies(const std::string& deduplicationKey, std::int64_t size);
    struct CopyGroups {
        std::vector<std::vector<CopyRow>> groups;
        std::string lastKey; // where the next call goes on; empty: no key was left
    };
    // The live rows with a file that share a deduplication key and a size,
    // in groups of two or more, for up to `limit` keys after `after` (in key
    // order).
    CopyGroups copyGroups(const std::string& after, std::int64_t limit);
    // Each row's file (first) is a hard link of the file the other row owns now.
    void markLinked(const std::vector<std::pair<std::string, std::string>>& links);
    // Whether the archive's copies written before they were linked as they
    // are stored have been linked once.
    bool copiesLinked();
    void setCopiesLinked();

    // The file starts as an SQLite database does. Only such a file is opened
    // on its own account: opening anything else can rewrite the files beside
    // it, and the store copes with a damaged index by itself.
    static bool isDatabaseFile(const platform::Path& file);

    // The absolute path of a stored path below `root`; absent for none, and
    // for one that is not a clean relative path (absolute, "..").
    static std::optional<std::string> pathBelow(const platform::Path& root, const std::optional<std::string>& stored);

    // The row key: folder, U+001F, decimal UID; for UID 0 the message id's text.
    static std::string messageKey(const ArchivedMessage& message, std::int64_t uid);
    // A key that is UUID text is that UUID; any other key gives a name-based
    // (version 8) id from its SHA-256, the same on every machine.
    static UUID messageID(std::string_view key);

private:
    void open(const platform::Path& file);
    void configure();
    void createSchema();
    bool schemaIsCurrent();
    void createSchemaSteps();
    void createIndexes();
    void fillRowsOfEarlierLayout();
    void alignSearchRows();
    bool searchRowsLookMisplaced();
    void storePathsRelative();
    std::optional<std::string> storedPath(const std::optional<std::string>& path) const;
    std::string storedPath(const std::string& path) const;
    std::vector<std::int64_t> searchCandidates(const std::vector<std::string>& needles);
    void insert(const ArchivedMessage& message, std::int64_t uid, const std::optional<std::string>& emlPath,
        const std::optional<std::string>& linkedTo = std::nullopt);
    // The live copies linked to a row that went are linked to the first of
    // them now, which owns the file.
    void handOverLinkedCopies(const std::string& key);
    void refreshSearchRow(const std::string& key);
    void advanceFolderState(const std::string& folder, SyncMode mode, std::int64_t uidValidity, std::int64_t uid);
    void markDeleted(const ArchivedMessage& message, double deletedAt);
    void reviveRestoredRows();
    // Inside every transaction that changes the messages table: the figures
    // kept for it are no longer current.
    void noteChange();
    struct Figures {
        ArchiveStatistics statistics;
        std::int64_t fileBytes = 0;
    };
    Figures figures();
    Figures computeFigures();
    // How many live rows the kept figures count, when they are current; a
    // hint only (nothing is worked out).
    std::optional<std::int64_t> keptRowCount();

    platform::Path root_;
    sqlite3* handle_ = nullptr;
    std::unique_ptr<sqlite::StatementCache> statements_;
    std::mutex lock_;
};

} // namespace velmora
