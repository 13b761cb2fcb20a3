#pragma once

#include "analysis/ArchiveAnalysisEntry.h"
#include "analysis/ArchiveBreakdown.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ArchiveAnalysis {

// The domain of senders whose address cannot be read.
inline constexpr std::string_view unknownDomain = "Unknown domain";

// The lower-cased domain of the address in a decoded From: text
// ("John <John@Example.ORG>" → "example.org"), or unknownDomain when no
// well-formed address is there. Subdomains are kept as they are.
std::string senderDomain(std::string_view sender);

// The entries grouped by year, domain or size band. Years run newest first;
// domains by count (or, ranked by storage, by bytes, then count), ties by
// label; bands in display order, only those that occur.
std::vector<ArchiveBreakdownRow> rows(
    std::span<const ArchiveAnalysisEntry* const> entries, ArchiveBreakdown breakdown, ArchiveAnalysisRanking ranking);

} // namespace velmora::ArchiveAnalysis
