#pragma once

#include "platform/FileSystem.h"

namespace velmora {

// A stored message counts as archived only when its file is a regular file with
// at least one byte: an empty .eml is what an interrupted foreign copy leaves.
inline bool isCompleteMessageFile(const platform::Path& path)
{
    auto size = platform::fileSize(path);
    return size && *size > 0;
}

} // namespace velmora
