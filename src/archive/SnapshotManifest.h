#pragma once

#include "model/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace velmora {

// manifest.json inside a snapshot: where each indexed message file went.
struct SnapshotManifest {
    static constexpr const char* currentFormat = "velmora-snapshot-v1";

    std::string format = currentFormat;
    Date createdAt;
    std::string originalRoot;
    // Stored emlPath (absolute) -> path of its copy inside the snapshot.
    std::map<std::string, std::string> messagePaths;
    // Stored emlPaths whose file was missing (or not below the root) when
    // the snapshot was taken; their index rows are in the snapshot.
    std::vector<std::string> missingMessagePaths;
};

// Dates as seconds since 2001, like the other JSON side files.
nlohmann::json toJSON(const SnapshotManifest& manifest);

} // namespace velmora
