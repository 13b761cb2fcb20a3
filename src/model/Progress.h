#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The progress records that long workflows publish.
namespace velmora {

struct ScanProgress {
    std::int64_t folderIndex = 0;
    std::int64_t folderCount = 0;
    std::string currentFolder;
    std::int64_t processedMessages = 0;
    std::int64_t totalMessages = 0;
    std::int64_t downloadedMessages = 0;
    std::int64_t skippedMessages = 0; // already archived (or indexed by header only)
    std::int64_t failedItems = 0;     // messages and folders left out after a problem

    // The folder to show as being walked, counting from 1: the one in hand
    // counts as the next ("Folder 1 of 8" from the start), never past the last.
    std::int64_t shownFolderNumber() const
    {
        return std::min(folderIndex + 1, std::max<std::int64_t>(folderCount, 1));
    }

    bool operator==(const ScanProgress&) const = default;
};

// A message (uid > 0) or a whole folder (uid 0) that a sync left out, and
// why. The next sync tries it again.
struct SkippedSyncItem {
    std::string folder;
    std::int64_t uid = 0;
    std::string reason;

    bool operator==(const SkippedSyncItem&) const = default;
};

struct DateRepairProgress {
    std::int64_t processed = 0;
    std::int64_t total = 0;
    std::int64_t repaired = 0;

    bool operator==(const DateRepairProgress&) const = default;
};

struct ArchiveImportProgress {
    std::string phase; // user-facing phase text
    double fraction = 0; // 0 to 1

    bool operator==(const ArchiveImportProgress&) const = default;
};

struct GmailPruneProgress {
    std::string phase;
    std::int64_t completed = 0;
    std::int64_t total = 0;
    std::int64_t moved = 0;

    bool operator==(const GmailPruneProgress&) const = default;
};

} // namespace velmora
