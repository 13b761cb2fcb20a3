#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

// The two kinds of sync; each keeps its own progress per folder, because a
// header-only pass says nothing about which bodies are on disk.
enum class SyncMode { headersOnly, download };

// How far a sync got in one folder of one UIDVALIDITY generation: the UIDNEXT
// the server reported when the folder was last walked to its end (0 while a
// walk is unfinished), the highest UID below which every message is stored,
// how many of the folder's rows the user had pruned at that walk's end
// (those still on the server were fetched again; the rest are gone for good),
// and how many rows it had then (fewer later: one was removed behind the
// archive's back; 0 for a state of an earlier release).
struct FolderSyncState {
    std::int64_t uidValidity = 0;
    std::int64_t uidNext = 0;
    std::int64_t highestUID = 0;
    std::int64_t prunedCount = 0;
    std::int64_t rowCount = 0;

    bool operator==(const FolderSyncState&) const = default;
};

// One message stored for a folder of the current generation.
struct StoredFolderMessage {
    std::int64_t uid = 0;
    std::optional<std::string> emlPath;
    bool deleted = false;    // pruned by the user: never fetched again
    bool searchable = false; // has its full-text row
};

// A row of the stored folder that moves to the earlier generation.
struct EarlierGenerationRow {
    std::string oldKey;
    std::string newKey;
    std::optional<std::string> newPath;
    bool deleted = false;
};

} // namespace velmora
