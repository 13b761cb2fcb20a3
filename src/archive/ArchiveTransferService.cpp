/*
 * Exports an account's archive root into a fresh timestamped package folder and helps the user
 * pick a folder to import from. exportArchive asks the chooser for a parent folder and creates a
 * package folder that must not already exist. It copies the SQLite index through an online backup
 * when the index opens, then copies the remaining root items, sweeps staged-file leftovers and
 * writes the manifest after everything else. chooseImportSource normalises the chosen folder and
 * walks up at most three parents, looking for a manifest, or an index beside messages. Without a
 * chooser, both return nothing.
 */
#include "archive/ArchiveTransferService.h"

#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveDatabaseError.h"
#include "archive/ArchivePackageManifest.h"
#include "archive/ArchiveTransferItems.h"
#include "platform/Error.h"
#include "platform/StagedFile.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace velmora {

namespace {

// A new folder that did not exist before: an export never merges into an
// earlier package made in the same second.
void createNewFolder(const platform::Path& folder)
{
    std::error_code error;
    // create_directory returns false with no error when the folder already exists, so EEXIST is
    // reported in that case; a second export in the same second then throws instead of merging
    // into the first.
    if (!std::filesystem::create_directory(folder, error))
        throw PlatformError(error ? error.value() : EEXIST, folder.string());
}

std::string packageFolderName(Date now)
{
    std::string timestamp = now.iso8601();
    // Colons in the timestamp become hyphens, so a time such as 12:30:05 is written as 12-30-05 in
    // the folder name.
    std::replace(timestamp.begin(), timestamp.end(), ':', '-');
    return "velmora-archive-" + timestamp;
}

// The index as one self-contained file, through SQLite's online backup: every
// committed row, nothing left in a WAL beside it. False when the archive has
// no index SQLite can open; its files are then carried as they are.
bool copyIndex(const platform::Path& sourceRoot, const platform::Path& package)
{
    if (!ArchiveDatabase::isDatabaseFile(sourceRoot / "archive.sqlite"))
        return false;
    try {
        // The backup writes the package's index as a single file, so the -shm and -wal files are
        // skipped below when this succeeds.
        ArchiveDatabase(sourceRoot / "archive.sqlite").backup(package / "archive.sqlite");
        return true;
    } catch (const ArchiveDatabaseError&) {
        std::error_code ignored;
        // A failed backup may leave a partial file; removing it lets the item loop copy the
        // source's own index files instead.
        std::filesystem::remove(package / "archive.sqlite", ignored);
        return false;
    }
}

bool qualifiesAsImportSource(const platform::Path& folder)
{
    const bool manifest = platform::pathExists(folder / "manifest.json");
    // A manifest alone qualifies a folder; without one, both archive.sqlite and messages must
    // exist.
    return (platform::pathExists(folder / "archive.sqlite") || manifest)
        && (platform::pathExists(folder / "messages") || manifest);
}

} // namespace

void ArchiveTransferService::writeAccountManifest(const MailAccount& account, const platform::Path& folder) const
{
    platform::createFolder(folder);
    writePackageManifest({ ArchivePackageManifest::accountFormat, Date::now(), account, false }, folder / "manifest.json");
}

std::optional<platform::Path> ArchiveTransferService::exportArchive(
    const MailAccount& account, const platform::Path& sourceRoot) const
{
    if (!chooser_)
        return std::nullopt;
    const auto chosen = chooser_->chooseFolder("Choose where to export Velmora archive",
        "The export includes the SQLite index and .eml messages, but never passwords.", "Export Here");
    if (!chosen)
        return std::nullopt;
    const Date now = Date::now();
    const platform::Path package = *chosen / packageFolderName(now);
    createNewFolder(package);
    const bool indexCopied = copyIndex(sourceRoot, package);
    for (const char* item : archiveTransfer::rootItems) {
        // starts_with matches archive.sqlite, archive.sqlite-shm and archive.sqlite-wal, all three
        // of which the backup replaces.
        if (indexCopied && std::string_view(item).starts_with("archive.sqlite"))
            continue;
        if (platform::pathExists(sourceRoot / item))
            platform::copyItem(sourceRoot / item, package / item);
    }
    // What interrupted writes left behind is not part of the archive.
    platform::StagedFile::sweepLeftovers(package, std::chrono::seconds(0), /*recursive=*/true);
    writePackageManifest({ ArchivePackageManifest::packageFormat, now, account, false }, package / "manifest.json");
    return package;
}

std::optional<platform::Path> ArchiveTransferService::chooseImportSource() const
{
    if (!chooser_)
        return std::nullopt;
    const auto chosen = chooser_->chooseFolder("Choose a Velmora archive package",
        "Choose the exported archive folder containing manifest.json.", "Import Archive");
    if (!chosen)
        return std::nullopt;
    platform::Path folder = chosen->lexically_normal();
    // A trailing separator leaves an empty filename after normalising, so the parent is taken to
    // make the first test use the chosen folder itself.
    if (!folder.has_filename() && folder.has_parent_path())
        folder = folder.parent_path();
    // Tests the chosen folder and up to three parents, stopping at the root; choosing
    // <package>/messages/INBOX, for example, finds <package> on the third test.
    for (int tested = 0; tested < 4; ++tested) {
        if (qualifiesAsImportSource(folder))
            return folder;
        if (folder == folder.root_path() || !folder.has_parent_path() || folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
    // When nothing qualifies, the chosen path is returned unchanged.
    return *chosen;
}

} // namespace velmora
