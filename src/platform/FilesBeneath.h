#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The archive acts only on files below its root. A stored path is checked
// twice: lexically when it is stored or read back (no absolute path, no "..",
// nothing outside the root), and again where the file is opened, resolving
// each component below the root without following a link, so a folder swapped
// for a link to elsewhere is not followed either. A path that fails either
// check counts as a missing file.
namespace velmora::platform {

// `relative` names something strictly below a root: not empty, not absolute,
// no "." or ".." component, no empty component, no NUL.
bool isCleanRelativePath(std::string_view relative);

// The clean relative path of `path` below `root`, compared lexically; absent
// when it does not lie strictly below the root.
std::optional<std::string> relativePathBelow(const Path& root, const Path& path);

// Opens `path` (below `root`) with `flags`, no link followed below the root.
// Returns the descriptor, or -1 with errno ENOENT for a path outside the root
// or through a link.
int openBelow(const Path& root, const Path& path, int flags);

// readFile for a file below the root; a path outside it or through a link
// fails as a missing file.
std::string readFileBelow(const Path& root, const Path& path);

// Size of a regular file reached below the root; absent otherwise.
std::optional<std::int64_t> fileSizeBelow(const Path& root, const Path& path);

} // namespace velmora::platform
