#pragma once

#include "archive/ArchiveDatabase.h"
#include "model/ArchiveFolder.h"
#include "model/ArchiveSnapshotInfo.h"
#include "model/ArchivedMessage.h"
#include "model/MailAccount.h"
#include "model/Progress.h"
#include "model/RemoteMessage.h"
#include "platform/FileSystem.h"
#include "platform/StagedFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace velmora {

// The archive of one account on disk: .eml files in a tree that mirrors the
// IMAP folders, the SQLite index and a few JSON side files. Copies share one
// recursive operation lock and one database. Every operation but diskUsage and
// snapshotInfo holds the operation lock for its whole run, and always takes it
// before the database's own lock.
//
// When the index could not be opened the store runs without one: the message
// list lives in archive.json, header-only saves are not kept and snapshots (so
// pruning and clearing) fail.
class LocalArchiveStore {
public:
    // Opens archive.sqlite in the root. A root that does not exist yet is
    // created only when something is first written (database() is asked
    // for), so reading an archive that was never written creates nothing;
    // and never when `location`, the folder the root must lie in, is given
    // and absent (an unplugged drive is not an empty archive). With
    // `onFirstUse` nothing is opened until the store is first used, so a
    // front end can make it on its main thread and leave the opening (and
    // the rewrite of an earlier release's index) to a worker.
    enum class Opening { now, onFirstUse };
    explicit LocalArchiveStore(platform::Path rootURL, std::optional<platform::Path> location = std::nullopt,
        Opening opening = Opening::now);

    const platform::Path& storageRoot() const { return root_; }
    // Absent in database-less mode. The sync's download filter and the
    // background key back-fill call it directly. Creates the root and the
    // index on first use when they do not exist yet.
    ArchiveDatabase* database() const;
    // Called (on the opening thread) just before an index written by an
    // earlier release is rewritten to this one's layout, which takes a while
    // for a large archive: the front end says so. Set once at start-up.
    static std::function<void()>& layoutUpgradeNotice();
    // The root holds an archive (or has been created for one).
    bool exists() const;
    platform::Path folderURL(std::string_view folder) const;

    // Every live message, newest first, stale previews recomputed from the file.
    std::vector<ArchivedMessage> load() const;
    // The first `limit` messages of load() (every one for a negative limit)
    // whose folder `folderAdmits` (every folder when null) and that the
    // filter and `admits` accept, read without loading the others.
    std::vector<ArchivedMessage> newest(const std::function<bool(const std::string& folder)>& folderAdmits,
        std::int64_t limit, const MessageRowFilter& filter = {},
        const std::function<bool(const ArchivedMessage&)>& admits = {}) const;
    // The folders that hold live messages.
    std::vector<std::string> liveFolders() const;
    // How many live messages the folder holds.
    std::int64_t liveCount(const std::string& folder) const;
    // The live message with this id.
    std::optional<ArchivedMessage> message(const UUID& id) const;
    // The statistics from the index alone; absent without an index.
    std::optional<ArchiveStatistics> statistics() const;
    // ArchiveDatabase::readForAnalysis; false (and nothing read) without an index.
    bool readForAnalysis(AnalysisRowReceiver& receiver) const;
    // A sync's progress in the folder of a saved message: the row and the
    // folder's progress are committed together.
    struct FolderProgressMark {
        SyncMode mode;
        std::int64_t uidValidity;
    };
    // Indexes a message known only by its header; an existing file, key and
    // date are kept.
    ArchivedMessage saveHeader(const RemoteMessageHeader& header,
        std::optional<FolderProgressMark> progress = std::nullopt) const;
    // Writes <folder>/<uid>.eml (synced to disk, then renamed into place) and
    // only then commits its index row, so a crash leaves no row or a row whose
    // file is complete.
    ArchivedMessage saveRawMessage(const RemoteMessage& message,
        std::optional<FolderProgressMark> progress = std::nullopt) const;
    // What a sync hands over for one message: its header, its bytes when it
    // was fetched whole (else it is indexed by its header alone), and the
    // folder progress to commit with it.
    struct SyncedItem {
        RemoteMessageHeader header;
        std::optional<ByteString> data;
        std::optional<FolderProgressMark> progress;
        // The bytes already written to a staged file instead (stagedMessageFile).
        std::optional<platform::StagedFile> file;
    };
    // A file in the folder's directory for a message's bytes as they arrive;
    // saveBatch names it and places it.
    platform::StagedFile stagedMessageFile(const std::string& folder) const;
    // Stores a batch as saveRawMessage and saveHeader do, with one sync per
    // file and per folder and one transaction for every row: all files are
    // written, synced and renamed into place before any row is committed.
    // Returns the records in the order given; on failure nothing of the batch
    // is indexed (files already placed stay, and a later sync replaces them).
    std::vector<ArchivedMessage> saveBatch(std::vector<SyncedItem> items) const;
    // A copy whose bytes equal another live copy's (Gmail's All Mail and a
    // label, a message filed twice) is stored as a hard link of that copy's
    // file, where the file system allows: one file on disk per distinct
    // message. linkIdenticalCopies does the same once for copies stored
    // before, a file at a time (each replaced in one rename, so stopping at
    // any point leaves every file whole); it returns how many were linked.
    std::int64_t linkIdenticalCopies(std::stop_token stop = {}) const;
    // Writes folders.json when the list differs from the one it holds.
    void saveFolders(const std::vector<ArchiveFolder>& folders) const;
    // The folders last saved; none when folders.json is missing or malformed.
    std::vector<ArchiveFolder> loadFolders() const;

    // The folder was re-created on the server (its UIDVALIDITY changed): its
    // stored messages become an earlier generation, with their files moved
    // (never replaced) below the folder's directory and their rows re-keyed,
    // so the new generation's UIDs can be stored beside them. Returns how
    // many live messages were kept, and the ids that changed.
    struct EarlierGeneration {
        std::int64_t kept = 0;
        std::vector<std::pair<UUID, UUID>> renamedIDs;
    };
    EarlierGeneration keepEarlierGeneration(const std::string& folder, std::int64_t oldValidity,
        std::int64_t newValidity) const;
    // Database-less mode: writes archive.json.
    void save(const std::vector<ArchivedMessage>& messages) const;
    // Copies one .eml file into messages/Imported/; no record for a file that
    // is not a regular .eml file; a file outside 1 byte..50 MiB fails with EFBIG.
    std::optional<ArchivedMessage> importEML(const platform::Path& url) const;

    // Snapshot first, then files to the Bin, then soft delete in the index.
    // An empty list does nothing; a failed move leaves the index unchanged.
    std::optional<platform::Path> deleteMessages(const std::vector<ArchivedMessage>& messages,
        const std::optional<platform::Path>& precreatedSnapshot, bool makeSnapshot) const;
    // The newest snapshot, or a new one.
    platform::Path snapshotForPruning(bool createNew) const;
    // A fresh snapshot, then messages/ (when asked) and archive.json to the Bin
    // and the index emptied.
    platform::Path clearArchive(bool includingFiles) const;

    using DateRepairReport = std::function<void(const DateRepairProgress&)>;
    std::int64_t repairDates(const DateRepairReport& progress) const;
    void repairStoredMetadata() const;
    void repairDeduplicationKeys() const;

    // Indexed messages whose file is gone (or not below the root).
    std::int64_t missingFileCount() const;
    // Bytes of the regular files under the root, hidden items and snapshots
    // left out; the indexed message files count by their stored sizes.
    std::int64_t diskUsage() const;

    // A verified .tar.gz of the index, the .eml tree and the side files.
    platform::Path createSnapshot() const;
    // Snapshot files, newest first.
    std::vector<ArchiveSnapshotInfo> snapshotInfo() const;

    // After an account root has been copied to `root` (a move or an imported
    // package): stored paths are made relative to the copy, so it never acts
    // on the original's files, and rows whose path names nothing below the
    // root are removed. Returns how many rows were refused; a root without an
    // index is left alone.
    static std::int64_t adoptStoredPaths(const platform::Path& root);

    // The account's root below baseURL, after copying a single-archive layout
    // from the velmora data folder into it when the root does not exist yet.
    static platform::Path migrateLegacyArchiveIfNeeded(const MailAccount& account, const platform::Path& baseURL);

private:
    struct Shared {
        std::recursive_mutex operationLock;
        std::once_flag opened;
        std::unique_ptr<ArchiveDatabase> database;
        std::mutex sweptLock;
        std::vector<platform::Path> swept; // message folders already rid of leftovers
    };
    void open() const;
    // Creates a message folder and, the first time this store writes there,
    // removes the temporary files an interrupted write left in it.
    void prepareMessageFolder(const platform::Path& directory) const;
    // Another live copy whose file holds exactly these bytes.
    std::optional<ArchiveDatabase::CopyRow> identicalCopy(const std::optional<std::string>& deduplicationKey,
        std::string_view bytes, const platform::Path& target) const;
    using Guard = std::lock_guard<std::recursive_mutex>;

    Guard lock() const { return Guard(shared_->operationLock); }
    platform::Path messagesFolder() const { return root_ / "messages"; }
    platform::Path messageListFile() const { return root_ / "archive.json"; }
    std::vector<ArchivedMessage> loadMessageList() const;
    std::vector<ArchivedMessage> loadMessageListOrEmpty() const;
    void writeMessageList(const std::vector<ArchivedMessage>& messages) const;

    std::shared_ptr<Shared> shared_;
    platform::Path root_;
    std::optional<platform::Path> location_;
};

} // namespace velmora
