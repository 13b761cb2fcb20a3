/*
 * Provides the POSIX file operations the program uses, and reports each failure as a PlatformError
 * carrying errno and the path. Folder locations follow the XDG variables, falling back to folders
 * under home. atomicWrite writes through StagedFile, calling sync and then place, and finally
 * syncs the parent folder. copyItem copies a tree without following links, and a file with several
 * names there stays one file with several names where links work. The listing functions return
 * FolderEntry records that are read without following links.
 */
#include "platform/FileSystem.h"

#include "platform/Error.h"
#include "platform/StagedFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {
namespace stdfs = std::filesystem;

namespace {

[[noreturn]] void fail(int code, const Path& path)
{
    throw PlatformError(code, path.string());
}

[[noreturn]] void fail(const std::error_code& error, const Path& path)
{
    fail(error.value(), path);
}

Path homeFolder()
{
    // HOME is used when it is set and nonempty. Otherwise the home folder comes from the password
    // entry of the real user id, and "/" is used when even that is missing.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/";
}

// An XDG variable counts only when it is an absolute path. A relative or empty value falls back to
// home plus the fallback, so an unset XDG_DATA_HOME gives $HOME/.local/share.
Path xdgFolder(const char* variable, const char* fallback)
{
    // XDG asks to ignore relative values.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return value;
    return homeFolder() / fallback;
}

void syncFolder(const Path& folder)
{
    // Opens the folder only to fsync it. An empty parent, as for a bare file name, means the
    // current folder, and any failure is ignored.
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

void copyFile(const Path& from, const Path& to)
{
    std::error_code error;
    // With copy_options::none the copy fails when the destination exists. A false result that
    // comes without an error code is reported as EEXIST.
    if (!stdfs::copy_file(from, to, stdfs::copy_options::none, error))
        fail(error ? error : std::make_error_code(std::errc::file_exists), to);
}

void copyLink(const Path& from, const Path& to)
{
    std::error_code error;
    // The link is recreated with its stored target text, not the resolved path, so a relative link
    // stays relative.
    Path target = stdfs::read_symlink(from, error);
    if (error)
        fail(error, from);
    if (::symlink(target.c_str(), to.c_str()) != 0)
        fail(errno, to);
}

// The first copy made of each file with several names in the tree copied.
using CopiedFiles = std::map<std::pair<dev_t, ino_t>, Path>;

// A file with several names in the tree (copies kept as one file) is copied
// once and linked under its other names, where the destination allows links.
void copyRegularFile(const Path& from, const Path& to, CopiedFiles& copied)
{
    struct stat info {};
    // Only files with more than one name are tracked. The first copy is recorded under its device
    // and inode, and each later name becomes a hard link to that copy; if the link fails, the file
    // is copied again.
    if (::lstat(from.c_str(), &info) == 0 && info.st_nlink > 1) {
        auto [first, isFirst] = copied.try_emplace({info.st_dev, info.st_ino}, to);
        if (!isFirst && ::link(first->second.c_str(), to.c_str()) == 0)
            return;
    }
    copyFile(from, to);
}

void copyTree(const Path& from, const Path& to, CopiedFiles& copied)
{
    std::error_code error;
    // symlink_status lets a link be copied as a link instead of being followed.
    stdfs::file_status status = stdfs::symlink_status(from, error);
    if (error)
        fail(error, from);
    switch (status.type()) {
    case stdfs::file_type::regular:
        return copyRegularFile(from, to, copied);
    case stdfs::file_type::symlink:
        return copyLink(from, to);
    case stdfs::file_type::directory:
        break;
    default:
        return; // sockets, devices, fifos: never copied
    }
    // Each new folder is created owner-only (0700, further narrowed by the umask). mkdir fails on
    // an existing folder, so a copy never merges into one.
    if (::mkdir(to.c_str(), 0700) != 0)
        fail(errno, to);
    // An error while listing stops the loop and is then reported against the source folder.
    for (stdfs::directory_iterator it(from, error), end; !error && it != end; it.increment(error))
        copyTree(it->path(), to / it->path().filename(), copied);
    if (error)
        fail(error, from);
}

// Errors from the status calls are ignored. An entry whose status cannot be read counts as neither
// file nor folder, and the size is filled in only for a regular file that reports one.
FolderEntry entryFor(const stdfs::directory_entry& item)
{
    FolderEntry entry;
    entry.path = item.path();
    std::error_code error;
    entry.isSymlink = item.is_symlink(error);
    stdfs::file_status status = item.symlink_status(error);
    entry.isRegularFile = status.type() == stdfs::file_type::regular;
    entry.isDirectory = status.type() == stdfs::file_type::directory;
    if (entry.isRegularFile) {
        auto size = item.file_size(error);
        if (!error)
            entry.size = static_cast<std::int64_t>(size);
    }
    return entry;
}

// A path is hidden when its last component starts with a dot.
bool isHidden(const Path& path)
{
    std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

} // namespace

Path applicationDataFolder()
{
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

Path velmoraDataFolder()
{
    return applicationDataFolder() / "velmora";
}

Path configFolder()
{
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

void createFolder(const Path& folder)
{
    std::error_code error;
    stdfs::create_directories(folder, error);
    if (error)
        fail(error, folder);
    if (!stdfs::is_directory(folder, error))
        fail(ENOTDIR, folder);
}

void atomicWrite(const Path& path, std::string_view bytes)
{
    StagedFile file(path, bytes);
    file.sync();
    file.place();
    syncFolder(path.parent_path());
}

std::string readFile(const Path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(errno, path);
    return readOpenFile(fd, path);
}

// Takes over fd and closes it both on success and before throwing on a read error. The stat size
// only reserves space: reading goes on until read returns 0, so a file that reports size 0 is
// still read in full. EINTR is retried.
std::string readOpenFile(int fd, const Path& path)
{
    std::string bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0)
        bytes.reserve(static_cast<size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int code = errno;
            ::close(fd);
            fail(code, path);
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(fd);
    return bytes;
}

void copyItem(const Path& from, const Path& to)
{
    std::error_code error;
    // Any existing destination is refused before anything is copied, a dangling link included.
    if (stdfs::symlink_status(to, error).type() != stdfs::file_type::not_found)
        fail(EEXIST, to);
    // Each call gets a fresh map, so files are linked together only within this one copy.
    CopiedFiles copied;
    copyTree(from, to, copied);
}

void moveItem(const Path& from, const Path& to)
{
    // rename replaces an existing file at the destination; a failure is reported against the
    // source path.
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail(errno, from);
}

void removeItem(const Path& path)
{
    std::error_code error;
    // A missing path is reported as ENOENT here; remove_all by itself would return without an
    // error.
    if (stdfs::symlink_status(path, error).type() == stdfs::file_type::not_found)
        fail(ENOENT, path);
    stdfs::remove_all(path, error);
    if (error)
        fail(error, path);
}

std::vector<FolderEntry> listFolder(const Path& folder, bool skipHidden)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    for (stdfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (skipHidden && isHidden(it->path()))
            continue;
        entries.push_back(entryFor(*it));
    }
    if (error)
        fail(error, folder);
    // Entries are sorted by path, so callers always get the same order.
    std::sort(entries.begin(), entries.end(),
        [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return entries;
}

std::vector<FolderEntry> enumerateTree(const Path& folder)
{
    std::vector<FolderEntry> entries;
    std::error_code error;
    // With directory_options::none, links to folders are listed but never entered.
    stdfs::recursive_directory_iterator it(folder, stdfs::directory_options::none, error), end;
    for (; !error && it != end; it.increment(error)) {
        // A hidden entry is left out, and a hidden folder takes everything under it along; without
        // disable_recursion_pending the iterator would still go into it.
        if (isHidden(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        entries.push_back(entryFor(*it));
    }
    if (error)
        fail(error, folder);
    return entries;
}

bool pathExists(const Path& path)
{
    std::error_code error;
    // A dangling link counts as existing. Any other error from the status call counts as absent.
    return stdfs::symlink_status(path, error).type() != stdfs::file_type::not_found && !error;
}

std::optional<std::int64_t> fileSize(const Path& path)
{
    struct stat info {};
    // stat follows links, so a link to a regular file reports that file's size. Folders, other
    // file types and missing paths give nullopt.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_size);
}

// Removes group and other permissions from every file and folder the process creates after this
// call.
void keepNewFilesPrivate()
{
    ::umask(077);
}

void makePrivate(const Path& path)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    if (error || std::filesystem::is_symlink(status))
        return; // never follow a link out of the archive
    // Folders get read, write and search for the owner only, and files get read and write. replace
    // drops every group and other bit, and a failure is ignored.
    auto mode = std::filesystem::is_directory(status) ? std::filesystem::perms::owner_all
                                                       : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    std::filesystem::permissions(path, mode, std::filesystem::perm_options::replace, error);
}

} // namespace velmora::platform
