#pragma once

#include "platform/FilesBeneath.h"

namespace velmora {

// A stored message counts as archived only when its file is a regular file with
// at least one byte (an empty .eml is what an interrupted foreign copy leaves),
// reached below the archive's root without following a link.
inline bool isCompleteMessageFile(const platform::Path& root, const platform::Path& path)
{
    auto size = platform::fileSizeBelow(root, path);
    return size && *size > 0;
}

} // namespace velmora
