#pragma once

#include "analysis/ArchiveAnalysisIndex.h"
#include "analysis/ArchiveBreakdown.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The summary cards of the analysis screen.
struct AnalysisSummaryCards {
    std::int64_t matchingEmails = 0;
    std::string matchingDetail; // "of N unique emails"
    std::string emailStorage;   // file-size text, or "Unavailable" when no matching entry has a size
    std::int64_t senderDomains = 0;

    bool operator==(const AnalysisSummaryCards&) const = default;
};

// `domainRows` are the ranking's rows without "Unknown domain".
AnalysisSummaryCards summaryCards(const ArchiveAnalysisIndex& index, const ArchiveAnalysisSelection& matching,
    const std::vector<ArchiveBreakdownRow>& domainRows, const icu::Locale& locale = icu::Locale::getDefault());

// The year picker's choices: the index's years plus the selected year (even
// when no entry has it), newest first, each once.
std::vector<int> yearChoices(const std::vector<int>& indexYears, std::optional<int> selectedYear);

// "<domain> accounts for 42.5% of matching emails. <domain> uses the most
// storage (1.2 MB)."; absent when there are no domain rows. The second sentence
// only when some row has stored bytes.
std::optional<std::string> insightLine(const std::vector<ArchiveBreakdownRow>& domainRows,
    std::int64_t matchingEmails, const icu::Locale& locale = icu::Locale::getDefault());

} // namespace velmora
