#include "app/SyncFolders.h"

#include "archive/CompleteFile.h"

namespace velmora {

SyncFolders::SyncFolders(std::shared_ptr<LocalArchiveStore> store, bool downloadMessages,
    ArchiveWriter::StoredHandler onStored)
    : store_(std::move(store))
    , downloadMessages_(downloadMessages)
    , writer_(store_, std::move(onStored))
{
}

bool SyncFolders::isArchivedCopy(const StoredFolderMessage& message) const
{
    return !message.deleted && message.searchable && message.emlPath
        && isCompleteMessageFile(store_->storageRoot(), *message.emlPath);
}

ScanFolderPlan SyncFolders::plan(const std::string& folder, const IMAPFolderStatus& status) const
{
    ArchiveDatabase* database = store_->database();
    if (!database || !status.uidValidity || !status.uidNext)
        return {};
    auto state = database->folderSyncState(folder, mode());
    if (!state || state->uidNext == 0 || state->uidValidity != *status.uidValidity || state->uidNext != *status.uidNext)
        return {};
    // Nothing new on the server. One pass over the folder's rows: in download
    // mode a file deleted behind the archive's back makes the folder walked.
    // Messages pruned since then are fetched again while the server has them.
    ScanFolderPlan plan {true, 0};
    std::int64_t pruned = 0;
    for (const StoredFolderMessage& message : database->storedMessages(folder)) {
        if (message.deleted) {
            ++pruned;
            continue;
        }
        if (downloadMessages_ && !isArchivedCopy(message))
            return {};
        ++plan.archived;
    }
    if (downloadMessages_ && pruned > state->prunedCount)
        return {};
    // Fewer rows than at the last walk's end: one was removed behind the
    // archive's back, and the server may still have it.
    if (plan.archived + pruned < state->rowCount)
        return {};
    return plan;
}

ScanFolderStart SyncFolders::begin(const std::string& folder, const IMAPSelectedFolder& selected)
{
    // The rows read below, and an earlier generation's files, are settled first.
    writer_.drain();
    uidValidity_ = selected.uidValidity;
    contiguous_ = true;
    ScanFolderStart start;
    ArchiveDatabase* database = store_->database();
    if (!database)
        return start;
    auto state = database->folderSyncState(folder, mode());
    auto known = state ? state : database->folderSyncState(
                                     folder, downloadMessages_ ? SyncMode::headersOnly : SyncMode::download);
    if (known && uidValidity_ && known->uidValidity != *uidValidity_) {
        auto earlier = store_->keepEarlierGeneration(folder, known->uidValidity, *uidValidity_);
        if (!earlier.renamedIDs.empty()) { // an empty folder has nothing to keep or tell
            recreated_ = RecreatedFolder {folder, earlier.kept, std::move(earlier.renamedIDs)};
            changedStoredRecords_ = true;
        }
        state = FolderSyncState {*uidValidity_, 0, 0};
    }
    auto stored = database->storedMessages(folder);
    std::int64_t pruned = 0;
    for (const StoredFolderMessage& message : stored)
        pruned += message.deleted ? 1 : 0;
    // A message pruned since the last walk is fetched again if the server
    // still has it; one pruned before that is gone from the server for good.
    bool refetchPruned = downloadMessages_ && pruned > (state ? state->prunedCount : 0);
    bool missingFiles = false;
    for (const StoredFolderMessage& message : stored) {
        if (message.deleted ? !refetchPruned : (!downloadMessages_ || isArchivedCopy(message))) {
            start.stored.insert(message.uid);
            start.archived += message.deleted ? 0 : 1;
        } else {
            missingFiles = true;
        }
    }
    // Only new UIDs are searched for, unless an older one must be fetched
    // again: its file is missing, or its row (fewer rows than at the last walk).
    const bool rowsMissing = state && static_cast<std::int64_t>(stored.size()) < state->rowCount;
    if (state && uidValidity_ && state->uidValidity == *uidValidity_ && !missingFiles && !rowsMissing)
        start.searchAbove = state->highestUID;
    return start;
}

void SyncFolders::finish(const std::string& folder, const IMAPSelectedFolder& selected, std::int64_t highestUID)
{
    // The folder's end is recorded only after every row before it.
    writer_.drain();
    if (ArchiveDatabase* database = store_->database(); database && uidValidity_)
        database->recordFolderSyncState(folder, mode(), {*uidValidity_, selected.uidNext.value_or(0), highestUID});
}

std::optional<LocalArchiveStore::FolderProgressMark> SyncFolders::progressMark() const
{
    if (!contiguous_ || !uidValidity_)
        return std::nullopt;
    return LocalArchiveStore::FolderProgressMark {mode(), *uidValidity_};
}

void SyncFolders::save(RemoteMessage message)
{
    writer_.add({std::move(message.header), std::move(message.data), progressMark(), std::nullopt});
}

// The pieces of a message as they arrive (TLS records of up to 16 KB) are
// gathered into larger writes: a write per piece cost a tenth of a sync.
class SyncFolders::StagedMessage : public ScanMessageStream {
public:
    static constexpr std::size_t writeSize = 256 * 1024;

    StagedMessage(SyncFolders& owner, platform::StagedFile file) : owner_(owner), file_(std::move(file)) {}
    void write(std::string_view bytes) override
    {
        pending_.append(bytes);
        if (pending_.size() >= writeSize)
            flush();
    }
    void finish(const RemoteMessageHeader& header) override
    {
        flush();
        owner_.writer_.add({header, std::nullopt, owner_.progressMark(), std::move(file_)});
    }

private:
    void flush()
    {
        file_.append(pending_);
        pending_.clear();
    }

    SyncFolders& owner_;
    platform::StagedFile file_;
    std::string pending_;
};

std::unique_ptr<ScanMessageStream> SyncFolders::openMessage(const std::string& folder)
{
    return std::make_unique<StagedMessage>(*this, store_->stagedMessageFile(folder));
}

void SyncFolders::save(const RemoteMessageHeader& header)
{
    writer_.add({header, std::nullopt, progressMark(), std::nullopt});
}

void SyncFolders::skipped(const SkippedSyncItem& item)
{
    if (item.uid == 0)
        return;
    contiguous_ = false;
    // Kept for verify to tell why the message is missing.
    if (ArchiveDatabase* database = store_->database())
        database->recordSyncFailure(item.folder, item.uid, item.reason);
}

} // namespace velmora
