/*
 * Writes a compressed snapshot of an archive root and lists the snapshots already written.
 * createSnapshot holds the store lock and stages a backup of the index, copies of the message
 * folder and side files, and a manifest mapping each indexed message path to its place in the
 * snapshot. It then writes a .partial tar.gz, checks it and renames it into snapshots/.
 * SnapshotLeftovers removes the staging folder and any partial file whether createSnapshot returns
 * or throws, so only a verified snapshot keeps its final name.
 */
#include "archive/LocalArchiveStore.h"

#include "archive/ArchiveDatabaseError.h"
#include "archive/DurableFolder.h"
#include "archive/SnapshotManifest.h"
#include "archive/SnapshotStaging.h"
#include "archive/TarGzip.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

// Removes what a snapshot run leaves behind, on every exit; clean-up errors are ignored.
class SnapshotLeftovers {
public:
    SnapshotLeftovers(platform::Path staging) : staging_(std::move(staging)) {}
    ~SnapshotLeftovers()
    {
        // The non-throwing overload is used because this destructor may run while an exception
        // unwinds; partial_ stays empty until a partial file is named.
        for (const platform::Path& path : {partial_, staging_}) {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    }
    SnapshotLeftovers(const SnapshotLeftovers&) = delete;
    SnapshotLeftovers& operator=(const SnapshotLeftovers&) = delete;
    void setPartial(platform::Path partial) { partial_ = std::move(partial); }

private:
    platform::Path staging_;
    platform::Path partial_;
};

std::string snapshotFileName()
{
    std::string timestamp = Date::now().iso8601();
    // Colons become dashes in the file name, and the random id keeps two snapshots made in the
    // same second apart.
    std::replace(timestamp.begin(), timestamp.end(), ':', '-');
    return "snapshot-" + timestamp + "-" + UUID::random().text() + ".tar.gz";
}

bool isSnapshotFile(const platform::FolderEntry& entry)
{
    std::string name = entry.path.filename().string();
    // Entries of unknown or zero size are left out, as are folders whose names match.
    return name.starts_with("snapshot-") && name.ends_with(".tar.gz") && entry.isRegularFile && entry.size
        && *entry.size >= 1;
}

} // namespace

platform::Path LocalArchiveStore::createSnapshot() const
{
    auto guard = lock();
    platform::Path staging = root_ / (".snapshot-" + UUID::random().text());
    SnapshotLeftovers leftovers(staging);
    platform::createFolder(staging);
    // The staging folder already exists here; the leftovers guard removes it when this throws.
    if (!database())
        throw ArchiveDatabaseError::openFailed("The archive database is unavailable. No messages were pruned.");
    database()->backup(staging / "archive.sqlite");
    for (const char* name : {"messages", "archive.json", "folders.json", "review.json"}) {
        if (platform::pathExists(root_ / name))
            stageItem(root_ / name, staging / name);
    }

    SnapshotManifest manifest;
    manifest.originalRoot = root_.string();
    // The trailing slash keeps a sibling whose name merely starts with the messages folder's name
    // from matching.
    const std::string prefix = messagesFolder().lexically_normal().string() + "/";
    for (const ArchivedMessage& message : load()) {
        if (!message.emlPath)
            continue;
        std::string file = platform::Path(*message.emlPath).lexically_normal().string();
        std::string snapshotPath;
        if (file.starts_with(prefix)) {
            snapshotPath = "messages/" + file.substr(prefix.size());
        } else {
            // Indexed files below the root but outside messages/.
            snapshotPath = "additional-messages/" + message.id.text() + ".eml";
            // Copied at most once per message id, and only when the indexed file is a regular file
            // below the root.
            if (platform::fileSizeBelow(root_, file) && !platform::pathExists(staging / snapshotPath)) {
                platform::createFolder(staging / "additional-messages");
                platform::atomicWrite(staging / snapshotPath, platform::readFileBelow(root_, file));
            }
        }
        // A file gone from the archive must not block pruning for ever: the
        // snapshot names it and goes on.
        if (!platform::fileSizeBelow(staging, staging / snapshotPath)) {
            // Recorded under its indexed path, so the manifest names exactly what the index
            // pointed to.
            manifest.missingMessagePaths.push_back(*message.emlPath);
            continue;
        }
        // Keyed by the path stored in the index, mapped to the path relative to the snapshot.
        manifest.messagePaths[*message.emlPath] = snapshotPath;
    }
    manifest.createdAt = Date::now();
    // The replace handler turns invalid UTF-8 in paths into replacement characters instead of
    // letting dump throw.
    platform::atomicWrite(staging / "manifest.json",
        toJSON(manifest).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));

    platform::Path folder = root_ / "snapshots";
    platform::createFolder(folder);
    platform::Path final = folder / snapshotFileName();
    platform::Path partial = final;
    partial += ".partial";
    // Registered before writing, so a failed or unverified archive is removed as well.
    leftovers.setPartial(partial);
    std::size_t written = tarGzip::write(staging, partial);
    // The byte count read back must equal the count written; any difference throws before the
    // rename, so a bad file never takes the final name.
    if (tarGzip::verify(partial) != written)
        throw ArchiveDatabaseError::queryFailed("Snapshot compression or verification failed. No pruning was started.");
    // The rename is the step that makes the snapshot visible; the parent folder is synced after
    // it.
    platform::moveItem(partial, final);
    syncFolder(folder);
    return final;
}

std::vector<ArchiveSnapshotInfo> LocalArchiveStore::snapshotInfo() const
{
    std::vector<platform::FolderEntry> entries;
    try {
        // A missing or unreadable snapshots folder gives an empty list, not an error.
        entries = platform::listFolder(root_ / "snapshots", /*skipHidden=*/true);
    } catch (const Error&) {
        return {};
    }
    std::vector<ArchiveSnapshotInfo> snapshots;
    for (const platform::FolderEntry& entry : entries) {
        if (isSnapshotFile(entry))
            snapshots.push_back({entry.path, *entry.size});
    }
    std::sort(snapshots.begin(), snapshots.end(), [](const ArchiveSnapshotInfo& a, const ArchiveSnapshotInfo& b) {
        // Descending by name; past the shared prefix this compares the timestamp text first.
        return a.url.filename().string() > b.url.filename().string();
    });
    return snapshots;
}

} // namespace velmora
