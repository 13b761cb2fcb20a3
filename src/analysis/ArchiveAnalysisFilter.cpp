/*
 * Turns a chosen breakdown row into a narrower filter, and tests entries against a filter. The
 * cheap exact checks on year, domain and size band run first. Only entries that pass them reach
 * the case-insensitive domain query, whose answer is remembered per domain key, so each distinct
 * domain is searched once.
 */
#include "analysis/ArchiveAnalysisFilter.h"

#include "model/Text.h"

#include <charconv>

namespace velmora {

ArchiveAnalysisFilter filterChoosingRow(
    ArchiveAnalysisFilter filter, ArchiveBreakdown breakdown, const ArchiveBreakdownRow& row)
{
    switch (breakdown) {
    case ArchiveBreakdown::year: {
        int year = 0;
        const char* end = row.label.data() + row.label.size();
        // The label must parse whole: "2024" sets year 2024, while "20x4" or an empty label leaves
        // the year filter as it was.
        if (auto [next, error] = std::from_chars(row.label.data(), end, year); error == std::errc() && next == end)
            filter.year = year;
        break;
    }
    case ArchiveBreakdown::domain:
        filter.domain = row.label;
        break;
    case ArchiveBreakdown::size:
        // A label that equals no band's display text leaves the size filter unchanged.
        for (ArchiveSizeBand band : allArchiveSizeBands) {
            if (displayText(band) == row.label)
                filter.size = band;
        }
        break;
    }
    return filter;
}

bool ArchiveAnalysisFilter::matches(const ArchiveAnalysisEntry& entry, const icu::Locale& locale) const
{
    // A fresh matcher is built on each call, so no answer is remembered between calls.
    return ArchiveAnalysisFilterMatcher(*this, locale).matches(entry);
}

ArchiveAnalysisFilterMatcher::ArchiveAnalysisFilterMatcher(const ArchiveAnalysisFilter& filter, const icu::Locale& locale)
    : filter_(filter)
    , query_(text::trimmed(filter.domainQuery), locale)
{
}

bool ArchiveAnalysisFilterMatcher::matches(const ArchiveAnalysisEntry& entry)
{
    if (filter_.year && *filter_.year != entry.year)
        return false;
    if (filter_.domain && *filter_.domain != entry.domain())
        return false;
    if (filter_.size && *filter_.size != entry.band())
        return false;
    return query_.isEmpty() || domainContainsQuery(entry.domain());
}

bool ArchiveAnalysisFilterMatcher::domainContainsQuery(std::string_view domain)
{
    const DomainKey key(domain);
    if (auto found = queryAnswers_.find(key); found != queryAnswers_.end())
        return found->second;
    const bool answer = query_.foundIn(domain);
    queryAnswers_.emplace(key, answer);
    return answer;
}

} // namespace velmora
