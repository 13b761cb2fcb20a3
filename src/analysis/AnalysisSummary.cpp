/*
 * Produces the analysis screen's summary texts: card figures totalled over the matching entries,
 * the year picker's choices, and a one-line insight about the leading sender domains. The three
 * functions read only their arguments, and sizes and percentages are formatted for the given
 * locale.
 */
#include "analysis/AnalysisSummary.h"

#include "analysis/FileSizeFormat.h"
#include "analysis/LocaleText.h"

#include <algorithm>
#include <functional>

namespace velmora {

AnalysisSummaryCards summaryCards(const ArchiveAnalysisIndex& index, const ArchiveAnalysisSelection& matching,
    const std::vector<ArchiveBreakdownRow>& domainRows, const icu::Locale& locale)
{
    // Entries with a negative size have no known size and add nothing; anyKnownSize tells a true
    // zero total from having no sizes at all.
    std::int64_t bytes = 0;
    bool anyKnownSize = false;
    for (const ArchiveAnalysisEntry* entry : matching) {
        if (entry->size >= 0) {
            bytes += entry->size;
            anyKnownSize = true;
        }
    }
    AnalysisSummaryCards cards;
    cards.matchingEmails = static_cast<std::int64_t>(matching.size());
    cards.matchingDetail = "of " + std::to_string(index.entries().size()) + " unique emails";
    // No matching entries shows a formatted zero; matching entries that all lack a size show
    // "Unavailable" instead.
    cards.emailStorage = !matching.empty() && !anyKnownSize ? "Unavailable" : formatFileSize(bytes, locale);
    cards.senderDomains = static_cast<std::int64_t>(domainRows.size());
    return cards;
}

std::vector<int> yearChoices(const std::vector<int>& indexYears, std::optional<int> selectedYear)
{
    std::vector<int> choices = indexYears;
    if (selectedYear)
        choices.push_back(*selectedYear);
    std::sort(choices.begin(), choices.end(), std::greater<>());
    // unique removes only adjacent repeats, so the descending sort must come first: years {2021,
    // 2019} with 2021 selected become {2021, 2021, 2019} and then {2021, 2019}.
    choices.erase(std::unique(choices.begin(), choices.end()), choices.end());
    return choices;
}

std::optional<std::string> insightLine(
    const std::vector<ArchiveBreakdownRow>& domainRows, std::int64_t matchingEmails, const icu::Locale& locale)
{
    if (domainRows.empty())
        return std::nullopt;
    // max_element keeps the first of equal rows, which is the ranking's order.
    const auto& mostEmails = *std::max_element(domainRows.begin(), domainRows.end(),
        [](const ArchiveBreakdownRow& a, const ArchiveBreakdownRow& b) { return a.count < b.count; });
    // A zero count would divide by zero, so the share is then 0; otherwise 17 of 40 emails gives
    // 0.425.
    const double share = matchingEmails > 0 ? static_cast<double>(mostEmails.count) / static_cast<double>(matchingEmails) : 0;
    std::string line
        = mostEmails.label + " accounts for " + formatPercent(share, locale) + " of matching emails. ";
    const auto& mostStorage = *std::max_element(domainRows.begin(), domainRows.end(),
        [](const ArchiveBreakdownRow& a, const ArchiveBreakdownRow& b) { return a.bytes < b.bytes; });
    // If every row has zero bytes the storage sentence is left out, and the line ends after the
    // first sentence with its trailing space.
    if (mostStorage.bytes > 0)
        line += mostStorage.label + " uses the most storage (" + formatFileSize(mostStorage.bytes, locale) + ").";
    return line;
}

} // namespace velmora
