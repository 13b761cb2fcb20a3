#pragma once

#include "platform/FileSystem.h"

namespace velmora {

// One folder however it was written: "." and "..", a trailing slash and links
// resolved as far as the path exists.
inline platform::Path standardizedPath(const platform::Path& path)
{
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(path, error);
    auto normal = (error ? path : resolved).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

} // namespace velmora
