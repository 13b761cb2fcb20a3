#pragma once

#include "platform/FileSystem.h"

namespace velmora {

// Stages a file or folder tree for a snapshot at a path that does not exist
// yet: folders are made anew and files hard-linked where the file system
// allows it, else copied; links are copied as links. Hard links are safe
// because archive files are only ever replaced by rename, never rewritten in
// place, so a staged link keeps the content it had.
void stageItem(const platform::Path& from, const platform::Path& to);

} // namespace velmora
