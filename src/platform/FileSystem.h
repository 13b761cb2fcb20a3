#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// File services every layer above leans on. Each failure throws PlatformError
// (errno, the system's message and the path); nothing here retries.
namespace velmora::platform {

using Path = std::filesystem::path;

// $XDG_DATA_HOME, else ~/.local/share.
Path applicationDataFolder();
// The system's own folder inside it: default archive location, folder report,
// legacy single-archive layout.
Path velmoraDataFolder();
// $XDG_CONFIG_HOME, else ~/.config.
Path configFolder();

// Creates intermediate folders; succeeds when the folder already exists.
void createFolder(const Path& folder);
// Everything the process creates from now on is its user's alone (folders
// 0700, files 0600), whatever the umask: an archive is private mail. Called
// first thing by the command line and the desktop application.
void keepNewFilesPrivate();
// Narrows an existing item to its owner (folders 0700, files 0600); a missing
// item or a failure is ignored.
void makePrivate(const Path& path);

// Writes the whole byte string so a reader sees either the old file or the
// complete new one: a temporary file beside the target (created exclusively, so
// a planted symlink is never followed), written, fsynced, renamed over the
// target, and the folder fsynced. No temporary file is left behind on failure.
void atomicWrite(const Path& path, std::string_view bytes);

// Reads a whole file.
std::string readFile(const Path& path);
// Reads the rest of an open file and closes it; `path` names it in errors.
std::string readOpenFile(int fd, const Path& path);

// Copies a file or a whole folder tree to a path that does not exist yet.
// Symbolic links are copied as links, never followed; sockets, devices and
// other special files are skipped.
void copyItem(const Path& from, const Path& to);

// Rename within one volume.
void moveItem(const Path& from, const Path& to);

// Removes a file, a link or a folder tree (links are removed, not followed).
// A missing path is an error.
void removeItem(const Path& path);

struct FolderEntry {
    Path path;
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<std::int64_t> size; // regular files only
};

// The entries of one folder in name order, optionally without hidden entries
// (names beginning with a full stop).
std::vector<FolderEntry> listFolder(const Path& folder, bool skipHidden);

// Every item below a folder, hidden items and their subtrees skipped; folder
// links are not descended into.
std::vector<FolderEntry> enumerateTree(const Path& folder);

bool pathExists(const Path& path);
// Size of a regular file; absent when the path is not one.
std::optional<std::int64_t> fileSize(const Path& path);

// Begin and end access to a location chosen in a dialog. Linux has no such
// grant, so access always counts as granted.
inline bool beginScopedAccess(const Path&) { return true; }
inline void endScopedAccess(const Path&) {}

} // namespace velmora::platform
