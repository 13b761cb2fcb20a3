#pragma once

#include "model/Date.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace velmora {

// manifest.json inside a snapshot: where each indexed message file went.
struct SnapshotManifest {
    static constexpr const char* currentFormat = "velmora-snapshot-v1";

    std::string format = currentFormat;
    Date createdAt;
    std::string originalRoot;
    // Stored emlPath (absolute) -> path of its copy inside the snapshot.
    std::map<std::string, std::string> messagePaths;
};

// Dates as seconds since 2001, like the other JSON side files.
nlohmann::json toJSON(const SnapshotManifest& manifest);

} // namespace velmora
