/*
 * Creates a folder along with its missing ancestors, then fsyncs the parent of each new folder,
 * outermost first, so that the new entries survive a crash.
 */
#include "archive/DurableFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace velmora {

void syncFolder(const platform::Path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void createFolderDurably(const platform::Path& folder)
{
    std::vector<platform::Path> missing;
    // Collects each missing folder up to the first existing ancestor; the self-parent check stops
    // the walk at the root.
    for (platform::Path item = folder; !item.empty() && !platform::pathExists(item); item = item.parent_path()) {
        missing.push_back(item);
        if (item == item.parent_path())
            break;
    }
    platform::createFolder(folder);
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        syncFolder(it->parent_path());
}

} // namespace velmora
