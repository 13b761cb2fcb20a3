/*
 * Moves the archive by copying, not moving. After checks that refuse bad destinations, every item
 * at the archive base is copied into a fixed subfolder of the chosen folder. The file counts and
 * byte totals of both trees are compared, and each copied account's stored paths are rewritten.
 * Only then does the model switch to the copy. The original is left on disk, and a failed copy
 * stays where it was written. The writer lock is held across the copy and verification and
 * released just before the reload.
 */
#include "app/AppModel.h"

#include "app/ArchiveBusyError.h"
#include "app/ArchiveMoveError.h"
#include "app/ErrorText.h"
#include "app/StandardizedPath.h"

#include <algorithm>

namespace velmora {

namespace {

// Regular files and their bytes over a folder tree, hidden items skipped; a
// folder that cannot be walked counts as empty.
struct ArchiveSummary {
    std::int64_t fileCount = 0;
    std::int64_t byteCount = 0;

    // The defaulted equality compares both counts, and it is the whole verification test used
    // after copying.
    bool operator==(const ArchiveSummary&) const = default;
};

ArchiveSummary archiveSummary(const platform::Path& folder)
{
    ArchiveSummary summary;
    try {
        for (const auto& entry : platform::enumerateTree(folder)) {
            if (!entry.isRegularFile)
                continue;
            ++summary.fileCount;
            // A file whose size is unknown adds 0 bytes but still counts as a file.
            summary.byteCount += entry.size.value_or(0);
        }
    } catch (...) {
        // Any error during the walk discards the partial counts and returns zeros.
        return {};
    }
    return summary;
}

// True when the folder's path components are a prefix of the path's. "/a/b" and "/a" are both
// inside "/a", but "/ab" is not, because components are compared whole.
bool isInside(const platform::Path& path, const platform::Path& folder)
{
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// The refusals that come before anything is written.
void checkMoveDestination(const platform::Path& destination, const platform::Path& base)
{
    auto target = standardizedPath(destination);
    auto current = standardizedPath(base);
    // Tested before isInside, which is also true for equal paths, so this case gets its own error.
    if (target == current)
        throw ArchiveMoveError::destinationIsCurrent();
    if (isInside(target, current))
        throw ArchiveMoveError::destinationInsideArchive();
    // An existing empty folder is accepted. A missing one is created later by the move.
    if (platform::pathExists(destination) && !platform::listFolder(destination, false).empty())
        throw ArchiveMoveError::destinationNotEmpty(destination.string());
}

} // namespace

void AppModel::moveArchive()
{
    auto failed = [this](OutcomeKind kind, const std::string& text) {
        lastActivity.set(text);
        publishOutcome({Operation::archiveMove, kind, text});
    };
    if (isArchiveBusy())
        return failed(OutcomeKind::refused, "Wait for the current archive operation to finish before moving it");
    // Without a chooser service the move is reported as cancelled.
    auto chosen = services_.chooser
        ? services_.chooser->chooseFolder("Choose a disk or folder for the archive", "", "Move Archive Here")
        : std::nullopt;
    if (!chosen)
        return publishOutcome({Operation::archiveMove, OutcomeKind::cancelled, "No folder was chosen"});
    const platform::Path destination = *chosen / "Velmora Archive";
    const platform::Path base = *archiveBaseURL;
    std::optional<ArchiveWriterLock> writer;
    try {
        // Failed checks and a busy lock both land in the first catch, before any folder is
        // created, so nothing is left on disk.
        checkMoveDestination(destination, base);
        // No other process may change the archive while it is copied.
        writer.emplace(holdArchiveWriter(archiveRoot(*sourceAccount)));
    } catch (...) {
        return failed(OutcomeKind::failed, "Could not move archive: " + errorDescription(std::current_exception()));
    }
    try {
        platform::createFolder(destination);
        copyArchive(destination);
        // Compared before the stored paths are adopted, because adoption rewrites index files in
        // the copy.
        if (archiveSummary(base) != archiveSummary(destination))
            throw ArchiveMoveError::verificationFailed();
        // The copy's index must name the copy's files, or pruning the moved
        // archive would act on the original's.
        if (platform::pathExists(destination / "accounts"))
            for (const auto& root : platform::listFolder(destination / "accounts", true))
                if (root.isDirectory)
                    LocalArchiveStore::adoptStoredPaths(root.path);
    } catch (...) {
        // The switch happens only after verification, so the original stays in use.
        return failed(OutcomeKind::failed, "Could not move archive: " + errorDescription(std::current_exception())
            + " The archive in use is still " + base.string() + "; the incomplete copy was left in "
            + destination.string() + ".");
    }
    // The lock was taken on the old archive's root and is released before the model switches to
    // the copy.
    writer.reset();
    reloadArchive(destination);
    lastActivity.set("Archive moved and verified at " + destination.string() + ". The original was retained.");
    OperationOutcome moved {Operation::archiveMove, OutcomeKind::succeeded, *lastActivity};
    moved.location = destination;
    publishOutcome(std::move(moved));
}

void AppModel::copyArchive(const platform::Path& destination) const
{
    // Copies each item listed at the archive base into the destination under the same name.
    for (const auto& item : platform::listFolder(*archiveBaseURL, true))
        platform::copyItem(item.path, destination / item.path.filename());
}

} // namespace velmora
