#pragma once

#include <cstdint>
#include <filesystem>

namespace velmora {

// One snapshot file; the path is its identity.
struct ArchiveSnapshotInfo {
    std::filesystem::path url;
    std::int64_t size = 0;

    bool operator==(const ArchiveSnapshotInfo&) const = default;
};

} // namespace velmora
