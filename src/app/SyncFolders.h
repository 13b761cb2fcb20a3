#pragma once

#include "archive/ArchiveWriter.h"
#include "archive/LocalArchiveStore.h"
#include "imap/IMAPScanDriver.h"

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace velmora {

// A folder that the server re-created (a new UIDVALIDITY) and whose earlier
// messages the archive kept.
struct RecreatedFolder {
    std::string folder;
    std::int64_t keptMessages = 0;
    std::vector<std::pair<UUID, UUID>> renamedIDs;
};

// The archive's side of one sync run, folder by folder: which folders did not
// change since the last run, which UIDs are already stored, what a changed
// UIDVALIDITY does to the earlier messages, and the folder progress that is
// committed with every stored message. Used by the scanning thread only.
class SyncFolders {
public:
    // Stored records reach onStored on the writer's thread, in order.
    SyncFolders(std::shared_ptr<LocalArchiveStore> store, bool downloadMessages,
        ArchiveWriter::StoredHandler onStored);

    ScanFolderPlan plan(const std::string& folder, const IMAPFolderStatus& status) const;
    // Keeps an earlier generation first when the UIDVALIDITY changed; see
    // takeRecreated.
    ScanFolderStart begin(const std::string& folder, const IMAPSelectedFolder& selected);
    void finish(const std::string& folder, const IMAPSelectedFolder& selected, std::int64_t highestUID);
    // Queued for the writer with the folder's progress so far; a failure of
    // the writer is thrown by a later save, begin, finish or drain.
    void save(RemoteMessage message);
    // A message streamed straight into a staged file of the folder, queued
    // for the writer when it is complete.
    std::unique_ptr<ScanMessageStream> openMessage(const std::string& folder);
    void save(const RemoteMessageHeader& header);
    // Everything saved so far is stored.
    void drain() { writer_.drain(); }
    // A message left out: the folder's progress stops below it, so the next
    // sync asks for it again.
    void skipped(const SkippedSyncItem& item);

    // The re-creation that the last begin found, once.
    std::optional<RecreatedFolder> takeRecreated() { return std::exchange(recreated_, std::nullopt); }
    // Whether stored paths or ids changed, so a merged list would be stale.
    bool changedStoredRecords() const { return changedStoredRecords_; }

private:
    class StagedMessage;

    SyncMode mode() const { return downloadMessages_ ? SyncMode::download : SyncMode::headersOnly; }
    std::optional<LocalArchiveStore::FolderProgressMark> progressMark() const;
    // A row the download mode need not fetch again: live, searchable, its file complete.
    bool isArchivedCopy(const StoredFolderMessage& message) const;

    std::shared_ptr<LocalArchiveStore> store_;
    bool downloadMessages_;
    ArchiveWriter writer_;
    std::optional<std::int64_t> uidValidity_; // of the folder being walked
    bool contiguous_ = true;                  // nothing skipped in it so far
    std::optional<RecreatedFolder> recreated_;
    bool changedStoredRecords_ = false;
};

} // namespace velmora
