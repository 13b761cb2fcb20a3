#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// How the rows of a breakdown are grouped.
enum class ArchiveBreakdown {
    year,
    domain,
    size,
};

// How domain rows are ordered; `messages` is the default.
enum class ArchiveAnalysisRanking {
    messages,
    storage,
};

inline constexpr std::array<ArchiveAnalysisRanking, 2> allArchiveAnalysisRankings {
    ArchiveAnalysisRanking::messages,
    ArchiveAnalysisRanking::storage,
};

// "Most messages", "Most storage".
std::string_view displayText(ArchiveAnalysisRanking ranking);

// One group of a breakdown; its label is its identity.
struct ArchiveBreakdownRow {
    std::string label;       // the year in decimal, the domain, or the size band's text
    std::int64_t count = 0;  // entries in the group
    std::int64_t bytes = 0;  // sum of the known sizes
    std::int64_t knownSizeCount = 0;

    bool operator==(const ArchiveBreakdownRow&) const = default;
};

} // namespace velmora
