/*
 * Opens files below an archive root without leaving it or following a link. relativePathBelow
 * turns an absolute path into a clean relative one, and openBelow opens the root as an O_PATH
 * descriptor and resolves the rest beneath it with openat2, walking one component at a time where
 * openat2 is missing or refused. A refusal caused by a link or an escape comes back as ENOENT, and
 * the readers built on openBelow accept regular files only.
 */
#include "platform/FilesBeneath.h"

#include "platform/Error.h"
#include "platform/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace velmora::platform {

namespace {

// Kernels before 5.6 have no openat2: one component at a time, each opened
// with O_NOFOLLOW. The path is already clean, so no step climbs out.
int openWalking(int rootFD, const std::string& relative, int flags)
{
    // Works on a duplicate so that moving to each next folder closes only descriptors this walk
    // opened, never the caller's root. For "a/b/c", "a" and "b" are opened as O_PATH folders and
    // "c" last with the caller's flags.
    FileDescriptor folder(::fcntl(rootFD, F_DUPFD_CLOEXEC, 0));
    std::string::size_type start = 0;
    for (;;) {
        std::string::size_type slash = relative.find('/', start);
        if (slash == std::string::npos)
            return ::openat(folder.get(), relative.c_str() + start, flags | O_NOFOLLOW | O_CLOEXEC);
        std::string name = relative.substr(start, slash - start);
        int next = ::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return -1;
        folder.reset(next);
        start = slash + 1;
    }
}

int openRelative(int rootFD, const std::string& relative, int flags)
{
    open_how how {};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // BENEATH refuses any step above the root, including an absolute path; NO_SYMLINKS refuses a
    // link anywhere in the path.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, rootFD, relative.c_str(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        fd = openWalking(rootFD, relative, flags); // no openat2, or a seccomp filter refusing it
    // A link (ELOOP), an escape (EXDEV) or a non-folder where a folder is needed (ENOTDIR) becomes
    // a missing file.
    if (fd < 0 && (errno == ELOOP || errno == EXDEV || errno == ENOTDIR))
        errno = ENOENT;
    return fd;
}

} // namespace

bool isCleanRelativePath(std::string_view relative)
{
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
        return false;
    std::string_view::size_type start = 0;
    for (;;) {
        std::string_view::size_type slash = relative.find('/', start);
        std::string_view name = relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // Each component is checked, so "a//b", the trailing empty component of "a/b/" and
        // "a/../b" all fail.
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

std::optional<std::string> relativePathBelow(const Path& root, const Path& path)
{
    if (!path.is_absolute())
        return std::nullopt;
    std::string base = root.lexically_normal().string();
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string full = path.lexically_normal().string();
    // The added slash keeps root "/data/arch" from matching "/data/archive/x"; path
    // "/data/arch/x/y" yields "x/y", while the root itself yields nothing.
    if (base != "/")
        base += '/';
    if (!full.starts_with(base))
        return std::nullopt;
    std::string relative = full.substr(base.size());
    if (!isCleanRelativePath(relative))
        return std::nullopt;
    return relative;
}

int openBelow(const Path& root, const Path& path, int flags)
{
    std::optional<std::string> relative = relativePathBelow(root, path);
    if (!relative) {
        errno = ENOENT;
        return -1;
    }
    FileDescriptor rootFD(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (rootFD.get() < 0)
        return -1;
    return openRelative(rootFD.get(), *relative, flags);
}

std::string readFileBelow(const Path& root, const Path& path)
{
    // Non-blocking, so a planted FIFO cannot hold the reader; only a regular file is read.
    FileDescriptor fd(openBelow(root, path, O_RDONLY | O_NOCTTY | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0)
        throw PlatformError(errno, path.string());
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw PlatformError(ENOENT, path.string());
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return readOpenFile(fd.release(), path);
}

std::optional<std::int64_t> fileSizeBelow(const Path& root, const Path& path)
{
    // O_PATH is enough for fstat, so the size is known even without read permission; any failure
    // means no size.
    FileDescriptor fd(openBelow(root, path, O_PATH));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

} // namespace velmora::platform
