#pragma once

#include "platform/FileSystem.h"

namespace velmora::platform {

// Moves a file or folder into the user's freedesktop trash (the home trash, or
// the volume's .Trash-$uid), so it can be restored. On success nothing remains
// at the old path; on failure the item stays where it was and PlatformError is
// thrown.
void moveToBin(const Path& path);

} // namespace velmora::platform
