#pragma once

#include "model/Date.h"

#include <cstdint>
#include <optional>

namespace velmora {

// Summary of the archive.
struct ArchiveStatistics {
    std::int64_t uniqueMessages = 0; // counted once across folder copies
    std::int64_t storedMessages = 0; // index rows
    std::int64_t attachments = 0;    // messages with attachments
    std::int64_t totalBytes = 0;
    std::optional<Date> oldestDate; // absent for an empty archive
    std::optional<Date> newestDate;

    bool operator==(const ArchiveStatistics&) const = default;
};

} // namespace velmora
