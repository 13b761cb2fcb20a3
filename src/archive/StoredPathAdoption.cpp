#include "archive/LocalArchiveStore.h"

namespace velmora {

void LocalArchiveStore::adoptStoredPaths(const platform::Path& root)
{
    auto index = root / "archive.sqlite";
    if (!platform::pathExists(index))
        return;
    // Every stored path runs through ".../accounts/<account id>/": that part
    // names the root on whatever machine and location wrote it.
    const platform::Path clean = root.lexically_normal();
    std::string name = (clean.has_filename() ? clean : clean.parent_path()).filename().string();
    std::string prefix = (clean.has_filename() ? clean : clean.parent_path()).string() + "/";
    ArchiveDatabase database(index);
    database.rebaseMessagePaths("/accounts/" + name + "/", prefix);
}

} // namespace velmora
