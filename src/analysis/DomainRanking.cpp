/*
 * Builds the sender-domain section of the analysis. It takes the domain rows in the chosen ranking
 * order and moves the unknown-domain row into its own count and link. It then scales bars to the
 * largest shown value and summarises the rows beyond the shown ones in one line. The unknown row
 * is removed before scaling, so shownRows and the other-domains line never include it.
 */
#include "analysis/DomainRanking.h"

#include "analysis/ArchiveAnalysis.h"
#include "analysis/FileSizeFormat.h"

#include <algorithm>

namespace velmora {

namespace {

std::string otherDomainsLine(std::span<const ArchiveBreakdownRow> hidden, const icu::Locale& locale)
{
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const ArchiveBreakdownRow& row : hidden) {
        count += row.count;
        bytes += row.bytes;
    }
    // U+00B7 is a middle dot separating the email count from the formatted size.
    return "Other " + std::to_string(hidden.size()) + " domains: " + std::to_string(count) + " emails \u00B7 "
        + formatFileSize(bytes, locale) + ". Search domains above to find them.";
}

} // namespace

std::span<const ArchiveBreakdownRow> DomainRanking::shownRows() const
{
    // Taking the minimum lets fewer than shownDomainCount rows all be shown without overrunning
    // the vector.
    return std::span<const ArchiveBreakdownRow>(rows).first(std::min(rows.size(), shownDomainCount));
}

DomainRanking domainRanking(const ArchiveAnalysisSelection& matching, ArchiveAnalysisRanking ranking, const icu::Locale& locale)
{
    DomainRanking result;
    result.rows = ArchiveAnalysis::rows(matching, ArchiveBreakdown::domain, ranking);
    auto unknown = std::find_if(result.rows.begin(), result.rows.end(),
        [](const ArchiveBreakdownRow& row) { return row.label == ArchiveAnalysis::unknownDomain; });
    if (unknown != result.rows.end()) {
        result.unknownDomainCount = unknown->count;
        result.unknownDomainLink
            = "Unknown domain: " + std::to_string(unknown->count) + " emails \u2014 review separately";
        // erase keeps the remaining rows in ranking order.
        result.rows.erase(unknown);
    }
    for (const ArchiveBreakdownRow& row : result.shownRows()) {
        // Example: under storage ranking, shown rows of 3,000 and 10,000 bytes give a barScale of
        // 10,000. Because it starts at 1, empty or all-zero rows still give a nonzero divisor.
        const std::int64_t value = ranking == ArchiveAnalysisRanking::storage ? row.bytes : row.count;
        result.barScale = std::max(result.barScale, value);
    }
    if (result.rows.size() > shownDomainCount)
        result.otherLine = otherDomainsLine(std::span(result.rows).subspan(shownDomainCount), locale);
    return result;
}

ArchiveAnalysisFilter filterForUnknownDomain(ArchiveAnalysisFilter filter)
{
    filter.domain = std::string(ArchiveAnalysis::unknownDomain);
    return filter;
}

} // namespace velmora
