#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Size groups of the analysis screen, in display order. The thresholds are
// binary multiples (50 MB = 52,428,800 bytes), lower bounds inclusive.
enum class ArchiveSizeBand {
    under50MB,
    from50MBTo100MB,
    from100MBTo500MB,
    from500MBTo1GB,
    from1GBTo2GB,
    from2GBTo4GB,
    over4GB,
    unknown,
};

inline constexpr std::array<ArchiveSizeBand, 8> allArchiveSizeBands {
    ArchiveSizeBand::under50MB,
    ArchiveSizeBand::from50MBTo100MB,
    ArchiveSizeBand::from100MBTo500MB,
    ArchiveSizeBand::from500MBTo1GB,
    ArchiveSizeBand::from1GBTo2GB,
    ArchiveSizeBand::from2GBTo4GB,
    ArchiveSizeBand::over4GB,
    ArchiveSizeBand::unknown,
};

// "Under 50 MB", "50 MB – 100 MB", ... "4 GB+", "Size unavailable".
std::string_view displayText(ArchiveSizeBand band);
// The band of a size; an unknown size is in `unknown`.
ArchiveSizeBand sizeBand(std::optional<std::int64_t> bytes);

} // namespace velmora
