#pragma once

#include "platform/FileSystem.h"

namespace velmora {

// createFolder, then the parent of every folder it made is synced, so that a
// file synced into the new folder cannot vanish with its folder's entry after
// a power loss.
void createFolderDurably(const platform::Path& folder);

// Makes the entries of a folder (a rename into it, say) durable; best effort.
void syncFolder(const platform::Path& folder);

} // namespace velmora
