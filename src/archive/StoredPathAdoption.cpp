#include "archive/LocalArchiveStore.h"

#include "archive/ArchiveDatabaseError.h"

#include <fstream>
#include <string_view>

namespace velmora {

std::int64_t LocalArchiveStore::adoptStoredPaths(const platform::Path& root)
{
    auto index = root / "archive.sqlite";
    // Only an SQLite file is opened: opening anything else could rewrite the
    // files beside it, and the store copes with a damaged index on its own.
    constexpr std::string_view magic("SQLite format 3\0", 16);
    std::string head(magic.size(), '\0');
    std::ifstream file(index, std::ios::binary);
    if (!file.read(head.data(), static_cast<std::streamsize>(head.size())) || head != magic)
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
