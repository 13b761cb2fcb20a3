#pragma once

#include "analysis/ArchiveAnalysisIndex.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace velmora {

// Rows per page of the largest emails and of the suggested candidates.
inline constexpr size_t candidatePageSize = 20;

// One page of a list: the page is clamped to the pages there are, and the
// page count is at least 1 so an empty list still shows "page 1 of 1".
struct PageWindow {
    size_t pageCount = 1;
    size_t page = 0;
    size_t begin = 0; // first item on the page
    size_t end = 0;   // one past the last

    bool operator==(const PageWindow&) const = default;
};

PageWindow pageWindow(size_t itemCount, size_t requestedPage);
// Previous (-1) or next (+1), kept within the pages there are.
size_t movedPage(const PageWindow& window, int step);

// The matching entries with a known size, largest first (then newest first),
// one page of them.
struct LargestEmailsPage {
    PageWindow window;
    size_t total = 0;
    ArchiveAnalysisSelection entries;
};

LargestEmailsPage largestEmails(const ArchiveAnalysisSelection& matching, size_t requestedPage);

struct SuggestedCandidate {
    const ArchiveAnalysisEntry* entry = nullptr;
    std::vector<std::string> reasons; // user-facing texts
};

// Matching entries without a protected copy whose candidate copy has a
// reason and was not dismissed ("Keep"), newest first, one page.
struct CandidatesPage {
    PageWindow window;
    size_t total = 0;
    std::vector<SuggestedCandidate> items;

    // Every copy of every entry on the page.
    std::unordered_set<UUID> copyIDs() const;
    // "Select all candidates on this page" shows as on: the page has copies
    // and all of them are marked.
    bool allMarked(const std::unordered_set<UUID>& marked) const;
};

CandidatesPage suggestedCandidates(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& protectedIDs,
    const std::unordered_set<UUID>& dismissedIDs, size_t requestedPage);

} // namespace velmora
