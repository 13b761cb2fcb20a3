// One file on disk per distinct message: copies with the same bytes in
// several folders are hard links of one file.
#include "archive/LocalArchiveStore.h"

#include "archive/CompleteFile.h"
#include "archive/DurableFolder.h"
#include "platform/StagedFile.h"

#include <algorithm>
#include <sys/stat.h>

namespace velmora {

namespace {

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity(const platform::Path& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileIdentity {info.st_dev, info.st_ino};
}

} // namespace

std::optional<ArchiveDatabase::CopyRow> LocalArchiveStore::identicalCopy(
    const std::optional<std::string>& deduplicationKey, std::string_view bytes, const platform::Path& target) const
{
    if (!deduplicationKey || !database())
        return std::nullopt;
    // The bytes are compared, not trusted to the key: a key names an email,
    // and copies of one email may differ (a header added by a filter).
    for (ArchiveDatabase::CopyRow& copy :
        database()->liveCopies(*deduplicationKey, static_cast<std::int64_t>(bytes.size())))
        if (copy.path != target && readStoredFile(root_, copy.path) == bytes)
            return std::move(copy);
    return std::nullopt;
}

std::int64_t LocalArchiveStore::linkIdenticalCopies(std::stop_token stop) const
{
    ArchiveDatabase* index = exists() ? database() : nullptr;
    if (!index || index->copiesLinked())
        return 0;
    std::int64_t linkedCount = 0;
    std::string after;
    for (;;) {
        if (stop.stop_requested())
            return linkedCount; // not marked done: the next run goes on
        // Held a batch at a time, so a long first run does not keep readers waiting.
        auto guard = lock();
        auto batch = index->copyGroups(after, 500);
        if (batch.lastKey.empty())
            break;
        after = batch.lastKey;
        std::vector<std::pair<std::string, std::string>> linked; // row, owner of its file now
        std::vector<platform::Path> directories;
        for (const auto& group : batch.groups) {
            // The first readable copy keeps its file; the others become links of it.
            const ArchiveDatabase::CopyRow* kept = nullptr;
            std::optional<FileIdentity> keptIdentity;
            std::optional<std::string> keptBytes;
            for (const auto& row : group) {
                auto same = identity(row.path);
                if (!same)
                    continue;
                if (!kept) {
                    kept = &row;
                    keptIdentity = same;
                    continue;
                }
                if (same == keptIdentity) {
                    if (row.owner != kept->owner)
                        linked.emplace_back(row.key, kept->owner); // linked before, not yet named
                    continue;
                }
                if (!keptBytes)
                    keptBytes = readStoredFile(root_, kept->path);
                if (keptBytes && readStoredFile(root_, row.path) == keptBytes
                    && platform::StagedFile::linkInPlace(kept->path, row.path)) {
                    linked.emplace_back(row.key, kept->owner);
                    directories.push_back(row.path.parent_path());
                }
            }
        }
        // The new names are on disk before the rows say so.
        std::sort(directories.begin(), directories.end());
        directories.erase(std::unique(directories.begin(), directories.end()), directories.end());
        for (const platform::Path& directory : directories)
            syncFolder(directory);
        index->markLinked(linked);
        linkedCount += static_cast<std::int64_t>(linked.size());
    }
    index->setCopiesLinked();
    return linkedCount;
}

} // namespace velmora
