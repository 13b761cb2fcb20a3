#include "archive/LocalArchiveStore.h"

#include "platform/Error.h"

namespace velmora {

std::int64_t LocalArchiveStore::diskUsage() const
{
    if (!exists())
        return 0;
    // The message files count by their stored sizes, not one stat each; a
    // store without an index walks them.
    const bool indexed = database() != nullptr;
    std::int64_t total = indexed ? database()->storedFileBytes() : 0;
    try {
        for (const platform::FolderEntry& entry : platform::listFolder(root_, /*skipHidden=*/true)) {
            const std::string name = entry.path.filename().string();
            if (entry.isRegularFile)
                total += entry.size.value_or(0);
            else if (entry.isDirectory && name != "snapshots" && !(indexed && name == "messages"))
                for (const platform::FolderEntry& inner : platform::enumerateTree(entry.path))
                    if (inner.isRegularFile)
                        total += inner.size.value_or(0);
        }
    } catch (const Error&) {
        return total;
    }
    return total;
}

std::int64_t LocalArchiveStore::missingFileCount() const
{
    return exists() && database() ? database()->missingFileCount() : 0;
}

platform::Path LocalArchiveStore::migrateLegacyArchiveIfNeeded(
    const MailAccount& account, const platform::Path& baseURL)
{
    platform::Path root = baseURL / "accounts" / account.id.text();
    if (platform::pathExists(root))
        return root;
    platform::Path legacy = platform::velmoraDataFolder();
    if (!platform::pathExists(legacy / "archive.sqlite"))
        return root;
    // Copied into a hidden folder and renamed into place at the end, so an
    // interrupted copy is never taken for a migrated root (the index without
    // its WAL would lose the last commits) and is simply redone next time.
    platform::Path staging = root.parent_path() / ("." + root.filename().string() + ".migrating");
    if (platform::pathExists(staging))
        platform::removeItem(staging);
    platform::createFolder(staging);
    try {
        // The index and its WAL side files travel together.
        for (const char* name : {"archive.sqlite", "archive.sqlite-shm", "archive.sqlite-wal", "archive.json",
                 "folders.json", "messages"}) {
            if (platform::pathExists(legacy / name))
                platform::copyItem(legacy / name, staging / name);
        }
        platform::moveItem(staging, root);
    } catch (...) {
        try {
            platform::removeItem(staging);
        } catch (const Error&) {
        }
        throw;
    }
    return root;
}

} // namespace velmora
