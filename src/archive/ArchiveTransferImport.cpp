#include "archive/ArchivePackageManifest.h"
#include "archive/ArchiveTransferError.h"
#include "archive/ArchiveTransferItems.h"
#include "archive/ArchiveTransferService.h"
#include "archive/LocalArchiveStore.h"
#include "platform/Error.h"
#include "platform/StagedFile.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <filesystem>

namespace velmora {

namespace {

namespace stdfs = std::filesystem;

// An index this small holds no messages worth keeping; an import may replace it.
constexpr std::int64_t replaceableIndexSize = 128 * 1024;
// The IMAP host of the Gmail provider preset, given to accounts synthesised
// for adopted folders.
constexpr const char* gmailHost = "imap.gmail.com";

struct ResolvedManifest {
    ArchivePackageManifest manifest;
    bool inPlace = false;
};

void report(const ArchiveTransferService::ImportProgress& progress, const char* phase, double fraction)
{
    if (progress)
        progress({ phase, fraction });
}

platform::Path folderOf(const platform::Path& source)
{
    platform::Path folder = source.lexically_normal();
    return folder.has_filename() ? folder : folder.parent_path();
}

ResolvedManifest resolveManifest(const platform::Path& source, const std::vector<MailAccount>& existingAccounts)
{
    if (auto manifest = readPackageManifest(source / "manifest.json"); manifest && !manifest->containsPasswords) {
        if (manifest->format == ArchivePackageManifest::packageFormat)
            return { *manifest, false };
        if (manifest->format == ArchivePackageManifest::accountFormat)
            return { *manifest, true };
    }
    const auto id = UUID::parse(folderOf(source).filename().string());
    if (!id)
        throw ArchiveTransferError::invalidPackage(packageRefusal::manifestUnsupported);
    for (const MailAccount& account : existingAccounts) {
        if (account.id == *id)
            return { { ArchivePackageManifest::adoptedFormat, Date::now(), account, false }, true };
    }
    const MailAccount adopted { *id, "Imported archive", "", gmailHost, 993, true, {}, {} };
    return { { ArchivePackageManifest::adoptedFormat, Date::now(), adopted, false }, true };
}

// An archive root is used in place only where it already sits as an account
// root of an archive location, <location>/accounts/<account id>/, which then
// becomes the location. Anything else is copied: a package left in /tmp must
// not make /tmp the archive location.
bool sitsInAnArchiveLocation(const platform::Path& source, const MailAccount& account)
{
    const platform::Path folder = folderOf(source);
    return folder.filename() == account.id.text() && folder.parent_path().filename() == "accounts";
}

bool sameAddressIgnoringCase(const std::string& a, const std::string& b)
{
    return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

void refuseDuplicateAccount(const MailAccount& imported, const std::vector<MailAccount>& existingAccounts)
{
    if (imported.emailAddress.empty())
        return;
    for (const MailAccount& account : existingAccounts) {
        if (account.id != imported.id && sameAddressIgnoringCase(imported.emailAddress, account.emailAddress))
            throw ArchiveTransferError::duplicateAccount(imported.emailAddress);
    }
}

// A regular file, not a link to one: an adopted folder's index must be its own.
std::optional<std::int64_t> regularFileSize(const platform::Path& path)
{
    std::error_code error;
    if (stdfs::symlink_status(path, error).type() != stdfs::file_type::regular || error)
        return std::nullopt;
    const auto size = stdfs::file_size(path, error);
    return error ? std::nullopt : std::optional<std::int64_t>(static_cast<std::int64_t>(size));
}

// An existing destination may only be replaced when it holds at most a small
// index; anything else could be an archive in use.
void prepareDestination(const platform::Path& destination)
{
    if (!platform::pathExists(destination)) {
        platform::createFolder(destination);
        return;
    }
    const auto entries = platform::listFolder(destination, true);
    const bool onlySmallIndex = entries.size() == 1 && entries[0].path.filename() == "archive.sqlite"
        && entries[0].size.value_or(0) < replaceableIndexSize;
    if (!entries.empty() && !onlySmallIndex)
        throw ArchiveTransferError::destinationNotEmpty(destination);
    platform::removeItem(destination);
    platform::createFolder(destination);
}

// Links copied out of a package are removed before anything reads the staged
// tree: a link to a file outside the package must never be read through, and
// an archive has no use for links.
void removeLinks(const platform::Path& folder)
{
    std::vector<platform::Path> links;
    std::error_code error;
    for (stdfs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_symlink(error))
            links.push_back(it->path());
    }
    if (error)
        throw PlatformError(error.value(), folder.string());
    for (const platform::Path& link : links)
        platform::removeItem(link);
}

struct FolderSummary {
    std::int64_t fileCount = 0;
    std::int64_t byteCount = 0;
};

// Regular files below the folder, hidden ones included.
FolderSummary summary(const platform::Path& folder)
{
    FolderSummary result;
    std::error_code error;
    stdfs::recursive_directory_iterator it(folder, error), end;
    if (error)
        return result;
    for (; it != end; it.increment(error)) {
        if (error)
            throw PlatformError(error.value(), folder.string());
        const auto status = it->symlink_status(error);
        if (error)
            throw PlatformError(error.value(), it->path().string());
        if (status.type() != stdfs::file_type::regular)
            continue;
        ++result.fileCount;
        const auto size = it->file_size(error);
        result.byteCount += error ? 0 : static_cast<std::int64_t>(size);
        error.clear();
    }
    if (error)
        throw PlatformError(error.value(), folder.string());
    return result;
}

void copyThroughStaging(const platform::Path& source, const platform::Path& staging, const platform::Path& destination,
    const ArchiveTransferService::ImportProgress& progress)
{
    for (const char* item : archiveTransfer::rootItems) {
        if (platform::pathExists(source / item))
            platform::copyItem(source / item, staging / item);
    }
    removeLinks(staging);
    platform::StagedFile::sweepLeftovers(staging, std::chrono::seconds(0), /*recursive=*/true);
    report(progress, "Verifying imported archive", 0.85);
    if (summary(staging).fileCount < 1)
        throw ArchiveTransferError::invalidPackage(packageRefusal::noFiles);
    // Only renames from here on, so the destination never holds a half-copied item.
    for (const platform::FolderEntry& entry : platform::listFolder(staging, true))
        platform::moveItem(entry.path, destination / entry.path.filename());
}

} // namespace

namespace {

// The folder an export wrote its package into stands for that package when it
// holds no archive of its own and exactly one package.
platform::Path packageFolder(const platform::Path& chosen)
{
    auto holdsArchive = [](const platform::Path& folder) {
        return platform::pathExists(folder / "manifest.json") || platform::pathExists(folder / "archive.sqlite")
            || platform::pathExists(folder / "archive.json");
    };
    if (holdsArchive(chosen))
        return chosen;
    std::optional<platform::Path> only;
    try {
        for (const platform::FolderEntry& entry : platform::listFolder(chosen, /*skipHidden=*/true)) {
            if (!entry.isDirectory || !platform::pathExists(entry.path / "manifest.json"))
                continue;
            if (only)
                return chosen; // several: the user must choose one
            only = entry.path;
        }
    } catch (const Error&) {
        return chosen;
    }
    return only.value_or(chosen);
}

} // namespace

ArchiveTransferService::ImportedArchive ArchiveTransferService::importArchive(const platform::Path& chosen,
    const platform::Path& base, const std::vector<MailAccount>& existingAccounts, const ImportProgress& progress) const
{
    report(progress, "Checking archive", 0.05);
    const platform::Path source = packageFolder(chosen);
    const ResolvedManifest resolved = resolveManifest(source, existingAccounts);
    const MailAccount& account = resolved.manifest.account;
    refuseDuplicateAccount(account, existingAccounts);
    if (!platform::pathExists(source / "archive.sqlite") && !platform::pathExists(source / "archive.json"))
        throw ArchiveTransferError::invalidPackage(packageRefusal::indexMissing);

    if (resolved.inPlace && sitsInAnArchiveLocation(source, account)) {
        if (regularFileSize(source / "archive.sqlite").value_or(0) < 1 || !platform::pathExists(source / "messages"))
            throw ArchiveTransferError::invalidPackage(packageRefusal::indexOrMessagesMissing);
        report(progress, "Using archive in place \u2014 no files are being copied", 1.0);
        return { account, source, LocalArchiveStore::adoptStoredPaths(source) };
    }

    const platform::Path accounts = base / "accounts";
    const platform::Path destination = accounts / account.id.text();
    prepareDestination(destination);
    const platform::Path staging = accounts / (".import-" + UUID::random().text());
    platform::createFolder(staging);
    report(progress, "Copying archive files", 0.15);
    try {
        copyThroughStaging(source, staging, destination, progress);
    } catch (...) {
        std::error_code ignored;
        stdfs::remove_all(staging, ignored);
        throw;
    }
    std::error_code ignored;
    stdfs::remove_all(staging, ignored);
    // A package's index names the files where it was written, or anywhere.
    std::int64_t refused = LocalArchiveStore::adoptStoredPaths(destination);
    report(progress, "Archive imported", 1.0);
    return { account, destination, refused };
}

} // namespace velmora
