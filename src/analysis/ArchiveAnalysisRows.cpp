/*
 * Groups a selection of entries into breakdown rows by year, sender domain or size band. Each row
 * counts its entries and sums the bytes of those with a known size. Years come out newest first,
 * and domains are ranked by storage or by count. Size bands follow their fixed band order, with
 * empty bands left out.
 */
#include "analysis/ArchiveAnalysis.h"
#include "analysis/DomainKey.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>

namespace velmora::ArchiveAnalysis {

namespace {

void add(ArchiveBreakdownRow& row, const ArchiveAnalysisEntry& entry)
{
    ++row.count;
    // An entry without a known size adds to count only, so bytes covers knownSizeCount of the
    // entries.
    if (const auto bytes = entry.bytes()) {
        row.bytes += *bytes;
        ++row.knownSizeCount;
    }
}

void merge(ArchiveBreakdownRow& into, const ArchiveBreakdownRow& row)
{
    into.count += row.count;
    into.bytes += row.bytes;
    into.knownSizeCount += row.knownSizeCount;
}

// Numeric order, not text order, so that year 999 sorts before 2024.
std::vector<ArchiveBreakdownRow> yearRows(std::span<const ArchiveAnalysisEntry* const> entries)
{
    // std::greater keeps the map's larger year first, so 2024 comes before 2023.
    std::map<int, ArchiveBreakdownRow, std::greater<>> groups;
    for (const ArchiveAnalysisEntry* entry : entries)
        add(groups[entry->year], *entry);
    std::vector<ArchiveBreakdownRow> result;
    result.reserve(groups.size());
    for (auto& [year, row] : groups) {
        row.label = std::to_string(year);
        result.push_back(std::move(row));
    }
    return result;
}

void sortDomainRows(std::vector<ArchiveBreakdownRow>& rows, ArchiveAnalysisRanking ranking)
{
    if (ranking == ArchiveAnalysisRanking::storage) {
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
            // The sort puts most bytes first, then most entries, then labels ascending. With equal
            // bytes, 40 entries beat 12, and with both equal "a.org" comes before "b.org".
            return std::tie(b.bytes, b.count, a.label) < std::tie(a.bytes, a.count, b.label);
        });
    } else {
        // The same order without bytes: most entries first, then labels ascending on ties.
        std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return std::tie(b.count, a.label) < std::tie(a.count, b.label); });
    }
}

std::vector<ArchiveBreakdownRow> domainRows(
    std::span<const ArchiveAnalysisEntry* const> entries, ArchiveAnalysisRanking ranking)
{
    // First by where the text lives (cheap), then the few groups by text.
    std::unordered_map<DomainKey, ArchiveBreakdownRow, DomainKeyHash> byAddress;
    // Rows are first keyed by the domain as the entry stores it, and rows whose keys share a text
    // are merged below.
    for (const ArchiveAnalysisEntry* entry : entries)
        add(byAddress[DomainKey(entry->domain())], *entry);
    std::unordered_map<std::string_view, ArchiveBreakdownRow> byText;
    byText.reserve(byAddress.size());
    for (const auto& [key, row] : byAddress)
        merge(byText[key.text()], row);
    std::vector<ArchiveBreakdownRow> result;
    result.reserve(byText.size());
    for (auto& [label, row] : byText) {
        // The label is copied out of the view, so the row owns its text.
        row.label = std::string(label);
        result.push_back(std::move(row));
    }
    sortDomainRows(result, ranking);
    return result;
}

std::vector<ArchiveBreakdownRow> sizeRows(std::span<const ArchiveAnalysisEntry* const> entries)
{
    std::array<ArchiveBreakdownRow, allArchiveSizeBands.size()> groups;
    for (const ArchiveAnalysisEntry* entry : entries)
        add(groups[static_cast<size_t>(entry->band())], *entry);
    std::vector<ArchiveBreakdownRow> result;
    for (ArchiveSizeBand band : allArchiveSizeBands) {
        ArchiveBreakdownRow& row = groups[static_cast<size_t>(band)];
        // A band that no entry falls into gets no row.
        if (row.count == 0)
            continue;
        row.label = std::string(displayText(band));
        result.push_back(std::move(row));
    }
    return result;
}

} // namespace

std::vector<ArchiveBreakdownRow> rows(
    std::span<const ArchiveAnalysisEntry* const> entries, ArchiveBreakdown breakdown, ArchiveAnalysisRanking ranking)
{
    switch (breakdown) {
    case ArchiveBreakdown::year:
        return yearRows(entries);
    case ArchiveBreakdown::domain:
        return domainRows(entries, ranking);
    case ArchiveBreakdown::size:
        // The size case breaks out to the sizeRows call below, which also serves any breakdown
        // value not listed.
        break;
    }
    return sizeRows(entries);
}

} // namespace velmora::ArchiveAnalysis

namespace velmora {

std::string_view displayText(ArchiveAnalysisRanking ranking)
{
    // Any ranking other than storage reads "Most messages".
    return ranking == ArchiveAnalysisRanking::storage ? "Most storage" : "Most messages";
}

} // namespace velmora
