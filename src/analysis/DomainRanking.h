#pragma once

#include "analysis/ArchiveAnalysisFilter.h"
#include "analysis/ArchiveAnalysisIndex.h"
#include "analysis/ArchiveBreakdown.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velmora {

// How many domain rows the analysis screen lists ("Top 20 sender domains").
inline constexpr size_t shownDomainCount = 20;

// The sender-domain figures of the analysis screen for the matching entries.
struct DomainRanking {
    // Every domain row in ranking order, without "Unknown domain".
    std::vector<ArchiveBreakdownRow> rows;
    // The value each shown row's bar is scaled to: the largest bytes (storage
    // ranking) or count among the shown rows; never below 1.
    std::int64_t barScale = 1;
    // "Other N domains: ..." when more rows exist than are shown.
    std::optional<std::string> otherLine;
    // Matching entries whose sender has no readable domain, and the link that
    // offers them ("Unknown domain: N emails — review separately").
    std::int64_t unknownDomainCount = 0;
    std::optional<std::string> unknownDomainLink;

    std::span<const ArchiveBreakdownRow> shownRows() const;
};

DomainRanking domainRanking(const ArchiveAnalysisSelection& matching, ArchiveAnalysisRanking ranking,
    const icu::Locale& locale = icu::Locale::getDefault());

// What the "Unknown domain" link does: narrow to that domain, keep the rest.
ArchiveAnalysisFilter filterForUnknownDomain(ArchiveAnalysisFilter filter);

} // namespace velmora
