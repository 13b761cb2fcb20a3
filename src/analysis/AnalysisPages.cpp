#include "analysis/AnalysisPages.h"

#include <algorithm>
#include <tuple>

namespace velmora {

namespace {

// Only the items up to the end of the shown page need their final order, so a
// partial sort serves the first pages of a million entries quickly.
template <typename Item, typename Before>
std::vector<Item> pageOf(std::vector<Item> items, const PageWindow& window, Before before)
{
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(window.end), items.end(), before);
    return std::vector<Item>(items.begin() + static_cast<std::ptrdiff_t>(window.begin),
        items.begin() + static_cast<std::ptrdiff_t>(window.end));
}

// Newest first, then by id, so equal dates still have one order.
bool newerThan(const ArchivedMessage& a, const ArchivedMessage& b)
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
    ArchiveAnalysisSelection sized;
    for (const ArchiveAnalysisEntry* entry : matching) {
        if (entry->bytes)
            sized.push_back(entry);
    }
    LargestEmailsPage result;
    result.total = sized.size();
    result.window = pageWindow(sized.size(), requestedPage);
    result.entries = pageOf(std::move(sized), result.window, [](const auto* a, const auto* b) {
        if (*a->bytes != *b->bytes)
            return *a->bytes > *b->bytes;
        return newerThan(*a->message, *b->message);
    });
    return result;
}

CandidateLookup::CandidateLookup(const std::vector<DeleteCandidate>& candidates)
{
    byID_.reserve(candidates.size());
    for (const DeleteCandidate& candidate : candidates)
        byID_.emplace(candidate.id(), &candidate);
}

CandidateLookup::CandidateLookup(std::shared_ptr<const std::vector<DeleteCandidate>> candidates)
    : CandidateLookup(*candidates)
{
    owner_ = std::move(candidates);
}

const DeleteCandidate* CandidateLookup::find(const UUID& id) const
{
    auto found = byID_.find(id);
    return found == byID_.end() ? nullptr : found->second;
}

std::unordered_set<UUID> CandidatesPage::copyIDs() const
{
    std::unordered_set<UUID> ids;
    for (const SuggestedCandidate& item : items)
        ids.insert(item.entry->copyIDs.begin(), item.entry->copyIDs.end());
    return ids;
}

bool CandidatesPage::allMarked(const std::unordered_set<UUID>& marked) const
{
    const std::unordered_set<UUID> ids = copyIDs();
    return !ids.empty() && std::all_of(ids.begin(), ids.end(), [&](const UUID& id) { return marked.contains(id); });
}

CandidatesPage suggestedCandidates(const ArchiveAnalysisSelection& matching, const CandidateLookup& candidates,
    const std::unordered_set<UUID>& protectedIDs, size_t requestedPage)
{
    std::vector<SuggestedCandidate> pairs;
    for (const ArchiveAnalysisEntry* entry : matching) {
        if (sharesCopy(*entry, protectedIDs))
            continue;
        // copyIDs are in ascending order of their text form.
        for (const UUID& id : entry->copyIDs) {
            if (const DeleteCandidate* candidate = candidates.find(id)) {
                pairs.push_back({ entry, candidate });
                break;
            }
        }
    }
    CandidatesPage result;
    result.total = pairs.size();
    result.window = pageWindow(pairs.size(), requestedPage);
    result.items = pageOf(std::move(pairs), result.window,
        [](const SuggestedCandidate& a, const SuggestedCandidate& b) { return newerThan(*a.entry->message, *b.entry->message); });
    return result;
}

} // namespace velmora
