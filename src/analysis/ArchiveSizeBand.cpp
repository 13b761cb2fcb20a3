/*
 * Maps an optional byte count to one of the size bands and each band to its label. The thresholds
 * are binary (one megabyte is 1,048,576 bytes), and every test is a strict less-than, so a size
 * exactly on a threshold falls into the higher band.
 */
#include "analysis/ArchiveSizeBand.h"

namespace velmora {

namespace {

constexpr std::int64_t megabyte = 1024 * 1024;
constexpr std::int64_t gigabyte = 1024 * megabyte;

} // namespace

std::string_view displayText(ArchiveSizeBand band)
{
    switch (band) {
    case ArchiveSizeBand::under50MB:
        return "Under 50 MB";
    case ArchiveSizeBand::from50MBTo100MB:
        return "50 MB \u2013 100 MB";
    case ArchiveSizeBand::from100MBTo500MB:
        return "100 MB \u2013 500 MB";
    case ArchiveSizeBand::from500MBTo1GB:
        return "500 MB \u2013 1 GB";
    case ArchiveSizeBand::from1GBTo2GB:
        return "1 GB \u2013 2 GB";
    case ArchiveSizeBand::from2GBTo4GB:
        return "2 GB \u2013 4 GB";
    case ArchiveSizeBand::over4GB:
        return "4 GB+";
    case ArchiveSizeBand::unknown:
        // `unknown` breaks out of the switch, so the label after it also serves any value outside
        // the listed enumerators.
        break;
    }
    return "Size unavailable";
}

ArchiveSizeBand sizeBand(std::optional<std::int64_t> bytes)
{
    if (!bytes)
        return ArchiveSizeBand::unknown;
    const std::int64_t b = *bytes;
    // Example: 52,428,800 bytes (50 × 1,048,576) fails this test and lands in from50MBTo100MB; a
    // negative size passes it and counts as under50MB.
    if (b < 50 * megabyte)
        return ArchiveSizeBand::under50MB;
    if (b < 100 * megabyte)
        return ArchiveSizeBand::from50MBTo100MB;
    if (b < 500 * megabyte)
        return ArchiveSizeBand::from100MBTo500MB;
    if (b < gigabyte)
        return ArchiveSizeBand::from500MBTo1GB;
    if (b < 2 * gigabyte)
        return ArchiveSizeBand::from1GBTo2GB;
    if (b < 4 * gigabyte)
        return ArchiveSizeBand::from2GBTo4GB;
    return ArchiveSizeBand::over4GB;
}

} // namespace velmora
