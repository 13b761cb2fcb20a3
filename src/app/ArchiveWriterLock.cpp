/*
 * Takes an exclusive, non-blocking flock on a lock file in the archive root and keeps the
 * descriptor open for the lock's lifetime; closing it in the destructor releases the lock.
 */
#include "app/ArchiveWriterLock.h"

#include "platform/Error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

std::optional<ArchiveWriterLock> ArchiveWriterLock::acquire(const platform::Path& root)
{
    platform::createFolder(root);
    auto path = root / ".velmora-writer.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw PlatformError(errno, path.string());
    // An interrupted call retries. EWOULDBLOCK means another holder and gives an empty result; any
    // other error throws after the descriptor is closed.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK)
            return std::nullopt;
        throw PlatformError(code, path.string());
    }
    return ArchiveWriterLock(fd);
}

ArchiveWriterLock::~ArchiveWriterLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace velmora
