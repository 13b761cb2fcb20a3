#pragma once

#include <array>

namespace velmora::archiveTransfer {

// The items of an archive root that a package carries, in copy order.
inline constexpr std::array<const char*, 8> rootItems {
    "archive.sqlite",
    "archive.sqlite-shm",
    "archive.sqlite-wal",
    "archive.json",
    "folders.json",
    "review.json",
    "messages",
    "snapshots",
};

} // namespace velmora::archiveTransfer
