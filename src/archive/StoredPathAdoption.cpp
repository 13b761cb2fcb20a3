#include "archive/LocalArchiveStore.h"

#include "archive/ArchiveDatabaseError.h"

namespace velmora {

std::int64_t LocalArchiveStore::adoptStoredPaths(const platform::Path& root)
{
    auto index = root / "archive.sqlite";
    if (!ArchiveDatabase::isDatabaseFile(index))
        return 0;
    // Opening converts the absolute paths of an earlier release to paths
    // relative to this root; what still names no file below it is refused.
    try {
        ArchiveDatabase database(index);
        return database.removeRowsOutsideRoot();
    } catch (const ArchiveDatabaseError&) {
        return 0;
    }
}

} // namespace velmora
