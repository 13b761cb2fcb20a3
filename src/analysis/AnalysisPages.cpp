#include "analysis/AnalysisPages.h"

#include "analysis/CandidateReasons.h"

#include <algorithm>
#include <tuple>

namespace velmora {

namespace {

// The items of one page of those that `admits`, in `before` order. Only the
// items up to the end of the page need their order, so they are kept in a
// heap as the items pass: the first pages of a million entries cost neither
// a sort nor a copy of them all. Returns the page and how many were admitted.
template <typename Admits, typename Before>
std::pair<ArchiveAnalysisSelection, size_t> pageOf(
    const ArchiveAnalysisSelection& items, size_t requestedPage, PageWindow& window, Admits admits, Before before)
{
    // A page beyond the last is clamped to it, which ends earlier still.
    const size_t wanted = requestedPage >= items.size() / candidatePageSize
        ? items.size()
        : (requestedPage + 1) * candidatePageSize;
    size_t admitted = 0;
    ArchiveAnalysisSelection kept;
    kept.reserve(std::min<size_t>(wanted, 4096));
    for (const ArchiveAnalysisEntry* item : items) {
        if (!admits(*item))
            continue;
        ++admitted;
        if (kept.size() < wanted) {
            kept.push_back(item);
            std::push_heap(kept.begin(), kept.end(), before);
        } else if (wanted > 0 && before(item, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), before);
            kept.back() = item;
            std::push_heap(kept.begin(), kept.end(), before);
        }
    }
    std::sort_heap(kept.begin(), kept.end(), before);
    window = pageWindow(admitted, requestedPage);
    kept.resize(window.end);
    kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(window.begin));
    return { std::move(kept), admitted };
}

// Newest first, then by id, so equal dates still have one order.
bool newerThan(const ArchiveAnalysisEntry& a, const ArchiveAnalysisEntry& b)
{
    return std::tie(b.date, a.id) < std::tie(a.date, b.id);
}

} // namespace

PageWindow pageWindow(size_t itemCount, size_t requestedPage)
{
    PageWindow window;
    window.pageCount = std::max<size_t>(1, (itemCount + candidatePageSize - 1) / candidatePageSize);
    window.page = std::min(requestedPage, window.pageCount - 1);
    window.begin = std::min(itemCount, window.page * candidatePageSize);
    window.end = std::min(itemCount, window.begin + candidatePageSize);
    return window;
}

size_t movedPage(const PageWindow& window, int step)
{
    if (step < 0)
        return window.page == 0 ? 0 : window.page - 1;
    if (step > 0)
        return std::min(window.page + 1, window.pageCount - 1);
    return window.page;
}

LargestEmailsPage largestEmails(const ArchiveAnalysisSelection& matching, size_t requestedPage)
{
    LargestEmailsPage result;
    std::tie(result.entries, result.total) = pageOf(
        matching, requestedPage, result.window, [](const ArchiveAnalysisEntry& entry) { return entry.size >= 0; },
        [](const ArchiveAnalysisEntry* a, const ArchiveAnalysisEntry* b) {
            if (a->size != b->size)
                return a->size > b->size;
            return newerThan(*a, *b);
        });
    return result;
}

std::unordered_set<UUID> CandidatesPage::copyIDs() const
{
    std::unordered_set<UUID> ids;
    for (const SuggestedCandidate& item : items)
        for (const UUID& id : item.entry->copyIDs())
            ids.insert(id);
    return ids;
}

bool CandidatesPage::allMarked(const std::unordered_set<UUID>& marked) const
{
    const std::unordered_set<UUID> ids = copyIDs();
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const UUID& id) { return marked.contains(id); });
}

CandidatesPage suggestedCandidates(const ArchiveAnalysisSelection& matching, const std::unordered_set<UUID>& protectedIDs,
    const std::unordered_set<UUID>& dismissedIDs, size_t requestedPage)
{
    CandidatesPage result;
    auto [page, total] = pageOf(
        matching, requestedPage, result.window,
        [&](const ArchiveAnalysisEntry& entry) {
            return entry.reasons != 0 && !dismissedIDs.contains(entry.candidateCopy())
                && !sharesCopy(entry, protectedIDs);
        },
        [](const ArchiveAnalysisEntry* a, const ArchiveAnalysisEntry* b) { return newerThan(*a, *b); });
    result.total = total;
    for (const ArchiveAnalysisEntry* entry : page)
        result.items.push_back({ entry, candidateReasonTexts(entry->reasons) });
    return result;
}

} // namespace velmora
