#include "archive/SnapshotStaging.h"

#include "platform/Error.h"
#include "platform/StagedFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

void stageItem(const platform::Path& from, const platform::Path& to)
{
    struct stat info {};
    if (::lstat(from.c_str(), &info) != 0)
        throw PlatformError(errno, from.string());
    if (S_ISREG(info.st_mode)) {
        // Another file system, or one without hard links: a plain copy.
        if (::link(from.c_str(), to.c_str()) != 0)
            platform::copyItem(from, to);
        return;
    }
    // Links (an archive holds none of its own, so they point elsewhere) and
    // special files are not the archive's: they are left out.
    if (!S_ISDIR(info.st_mode))
        return;
    if (::mkdir(to.c_str(), 0700) != 0)
        throw PlatformError(errno, to.string());
    for (const platform::FolderEntry& entry : platform::listFolder(from, /*skipHidden=*/false)) {
        // What an interrupted write left behind is not part of the archive.
        if (!platform::StagedFile::isTemporaryName(entry.path.filename().string()))
            stageItem(entry.path, to / entry.path.filename());
    }
}

} // namespace velmora
