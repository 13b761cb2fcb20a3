#pragma once

#include "platform/FileSystem.h"

#include <cstddef>

// The gzip-compressed tar files of snapshots, written and read with libarchive
// in place of the system tar: the same layout `tar -czf <file> -C <folder> .`
// gives, every entry named "./...".
namespace velmora::tarGzip {

// Archives the folder and everything below it into a new file (which must not
// exist), synced to disk. Returns the number of entries written. A library
// failure throws ArchiveDatabaseError::queryFailed with the snapshot text; a
// file that cannot be opened or read throws PlatformError.
std::size_t write(const platform::Path& folder, const platform::Path& destination);

// Reads every entry back to its last byte, which checks the whole compressed
// stream, and returns the number of entries; a damaged file throws like write.
std::size_t verify(const platform::Path& file);

} // namespace velmora::tarGzip
