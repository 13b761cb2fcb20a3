#pragma once

#include "analysis/ArchiveAnalysisEntry.h"
#include "analysis/ArchiveBreakdown.h"
#include "analysis/ArchiveSizeBand.h"
#include "analysis/DomainKey.h"
#include "analysis/LocaleText.h"

#include <optional>
#include <string>
#include <unordered_map>

namespace velmora {

// What the analysis screen narrows the index to; every present condition must hold.
struct ArchiveAnalysisFilter {
    std::optional<int> year = std::nullopt;
    std::optional<std::string> domain = std::nullopt; // exact match; domains are already lower case
    std::string domainQuery = {}; // case-insensitive containment, trimmed; blank filters nothing
    std::optional<ArchiveSizeBand> size = std::nullopt;

    bool matches(const ArchiveAnalysisEntry& entry, const icu::Locale& locale = icu::Locale::getDefault()) const;

    bool operator==(const ArchiveAnalysisFilter&) const = default;
};

// What choosing a row of a breakdown does: narrows the filter to that year,
// domain or size band and keeps the rest. A label that names none leaves the
// filter as it is.
ArchiveAnalysisFilter filterChoosingRow(
    ArchiveAnalysisFilter filter, ArchiveBreakdown breakdown, const ArchiveBreakdownRow& row);

// A filter prepared for testing many entries: the query is folded once and
// its answer remembered per domain, since a million entries share a few
// thousand domains.
class ArchiveAnalysisFilterMatcher {
public:
    ArchiveAnalysisFilterMatcher(const ArchiveAnalysisFilter& filter, const icu::Locale& locale);

    bool matches(const ArchiveAnalysisEntry& entry);

private:
    bool domainContainsQuery(std::string_view domain);

    const ArchiveAnalysisFilter& filter_;
    CaseInsensitiveSearch query_;
    std::unordered_map<DomainKey, bool, DomainKeyHash> queryAnswers_;
};

} // namespace velmora
