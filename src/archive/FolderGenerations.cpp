// A folder re-created on the server starts its UIDs again: what the archive
// held for it is kept as an earlier generation before anything new is stored.
#include "archive/LocalArchiveStore.h"

#include "archive/DurableFolder.h"
#include "archive/FolderMapping.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

#include <cerrno>
#include <unistd.h>

namespace velmora {

namespace {

std::string earlierKeyName(const std::string& folder, std::int64_t uid, std::int64_t uidValidity)
{
    return folder + '\x1F' + std::to_string(uid) + '\x1F' + "uidvalidity " + std::to_string(uidValidity);
}

// A hard link first, the old name removed only after the index points at the
// new one: at every moment each row's file exists under the name it has.
void linkInto(const platform::Path& from, const platform::Path& to)
{
    if (::link(from.c_str(), to.c_str()) != 0 && errno != EEXIST)
        throw PlatformError(errno, to.string());
}

} // namespace

LocalArchiveStore::EarlierGeneration LocalArchiveStore::keepEarlierGeneration(const std::string& folder,
    std::int64_t oldValidity, std::int64_t newValidity) const
{
    auto guard = lock();
    EarlierGeneration result;
    if (!database())
        return result;
    const platform::Path directory = folderURL(folder);
    const platform::Path earlier = earlierGenerationDirectory(directory, oldValidity);
    std::vector<EarlierGenerationRow> rows;
    std::vector<platform::Path> linked;
    for (auto& [key, stored] : database()->folderRowsByKey(folder)) {
        // The new key is the new id's text, as for any row without a UID.
        UUID id = ArchiveDatabase::messageID(earlierKeyName(folder, stored.uid, oldValidity));
        EarlierGenerationRow row {key, id.text(), stored.emlPath, stored.deleted};
        platform::Path path = stored.emlPath ? platform::Path(*stored.emlPath) : platform::Path();
        // Only the archive's own file names move; a path elsewhere stays as it is.
        if (stored.emlPath && path.parent_path() == directory) {
            row.newPath = (earlier / path.filename()).string();
            if (platform::fileSizeBelow(root_, path)) {
                createFolderDurably(earlier);
                linkInto(path, *row.newPath);
                linked.push_back(path);
            }
        }
        if (!stored.deleted)
            ++result.kept;
        result.renamedIDs.emplace_back(ArchiveDatabase::messageID(key), id);
        rows.push_back(std::move(row));
    }
    if (!linked.empty())
        syncFolder(earlier);
    database()->keepEarlierGeneration(folder, rows, newValidity);
    // The rows now name the new links; the old names would be replaced by the
    // new generation's files anyway, so they go now.
    for (const platform::Path& path : linked)
        ::unlink(path.c_str());
    if (!linked.empty())
        syncFolder(directory);
    return result;
}

} // namespace velmora
