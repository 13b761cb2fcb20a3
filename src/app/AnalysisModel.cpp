/*
 * Keeps the analysis screen's state and turns it into Figures. buildInBackground builds an index
 * off the main thread and applies only the newest build through setIndex. requestFigures works the
 * figures out at once for a small index, or in the background for a large one, and answers only
 * the newest request. Both completions hold a weak pointer to lifetime_, which dies with the
 * model, so results that arrive later are dropped. askToPrune and answerPrune are a two-step
 * exchange: the prunable ids are held between the question and the answer.
 */
#include "app/AnalysisModel.h"

#include "analysis/ArchiveAnalysis.h"

namespace velmora {

AnalysisModel::AnalysisModel() = default;

AnalysisModel::~AnalysisModel()
{
    // Any completion still delivered after this is dropped by its lifetime_ check.
    buildTask_.cancel();
    figuresTask_.cancel();
}

void AnalysisModel::buildInBackground(
    Scheduler& scheduler, const ArchiveAnalysisInput& input, std::function<void()> applied)
{
    // An equal input returns early even while its build is still running, and isPreparing_ keeps
    // its value.
    if (input_ && *input_ == input)
        return;
    input_ = input;
    isPreparing_ = true;
    buildTask_.cancel();
    // Each build gets a number that its completion compares with latestBuild_. If builds 3 and 4
    // overlap, only build 4's index is set, whichever finishes first.
    const auto build = ++latestBuild_;
    buildTask_ = runInBackground(
        scheduler, TaskPriority::userInitiated,
        [input](std::stop_token) { return buildAnalysisIndex(input, Calendar::current()); },
        [this, alive = std::weak_ptr<int>(lifetime_), build, applied = std::move(applied)](
            ArchiveAnalysisIndex index) {
            if (alive.expired() || build != latestBuild_)
                return;
            setIndex(std::move(index));
            if (applied)
                applied();
        });
}

void AnalysisModel::setIndex(ArchiveAnalysisIndex index)
{
    index_ = std::move(index);
    isPreparing_ = false;
}

bool AnalysisModel::setFilters(ArchiveAnalysisFilter filters)
{
    // Unchanged filters return false and leave the pages where they are.
    if (filters == filters_)
        return false;
    filters_ = std::move(filters);
    largestEmailPage_ = 0;
    candidatePage_ = 0;
    return true;
}

void AnalysisModel::setPages(std::size_t largestEmailPage, std::size_t candidatePage)
{
    largestEmailPage_ = largestEmailPage;
    candidatePage_ = candidatePage;
}

void AnalysisModel::moveLargestPage(const Figures& figures, int step)
{
    largestEmailPage_ = movedPage(figures.largest.window, step);
}

void AnalysisModel::moveCandidatePage(const Figures& figures, int step)
{
    candidatePage_ = movedPage(figures.candidates.window, step);
}

// The index and the ranking are kept. Dropping the held ids and the question means a later
// answerPrune returns nothing.
void AnalysisModel::resetForAccount()
{
    filters_ = {};
    pruneFromGmail_ = false;
    pendingPruneIDs_.clear();
    showingPruneConfirmation_ = false;
    largestEmailPage_ = 0;
    candidatePage_ = 0;
}

namespace {

// What the screen shows, from its state at one moment.
struct FigureRequest {
    // A value snapshot of the model's fields, taken on the main thread, so background work never
    // reads fields that are being changed.
    ArchiveAnalysisIndex index;
    ArchiveAnalysisFilter filters;
    ArchiveAnalysisRanking ranking;
    std::size_t largestEmailPage;
    std::size_t candidatePage;
};

AnalysisModel::Figures workOutFigures(
    const FigureRequest& request, const ArchiveReviewState& review, const icu::Locale& locale)
{
    AnalysisModel::Figures figures;
    const ArchiveAnalysisIndex& index = request.index;
    figures.index = index;
    figures.matching = index.matching(request.filters, locale);
    figures.domains = domainRanking(figures.matching, request.ranking, locale);
    figures.cards = summaryCards(index, figures.matching, figures.domains.rows, locale);
    figures.insight = insightLine(figures.domains.rows, figures.cards.matchingEmails, locale);
    figures.years = ArchiveAnalysis::rows(figures.matching, ArchiveBreakdown::year, request.ranking);
    figures.sizeBands = ArchiveAnalysis::rows(figures.matching, ArchiveBreakdown::size, request.ranking);
    figures.yearChoices = yearChoices(index.years(), request.filters.year);
    figures.marks = analysisMarks(figures.matching, review.markedForDeletion, review.protectedMessages);
    // Counts emails, not copies: an entry with several prunable copies adds one.
    for (const auto* entry : figures.matching)
        figures.prunableEmails += sharesCopy(*entry, figures.marks.prunableIDs) ? 1 : 0;
    figures.largest = largestEmails(figures.matching, request.largestEmailPage);
    figures.candidates = suggestedCandidates(
        figures.matching, review.protectedMessages, review.dismissedCandidates, request.candidatePage);
    // Messages are read only for entries on the two visible pages. An entry whose message cannot
    // be read gets no entry in the map, so shownMessage returns the empty message for it.
    auto show = [&](const ArchiveAnalysisEntry& entry) {
        if (auto message = index.message(entry))
            figures.shownMessages.emplace(entry.id, std::move(*message));
    };
    for (const auto* entry : figures.largest.entries)
        show(*entry);
    for (const auto& item : figures.candidates.items)
        show(*item.entry);
    return figures;
}

// Beyond this many emails the figures take longer than a frame.
constexpr std::size_t figuresAtOnceLimit = 100'000;

} // namespace

AnalysisModel::Figures AnalysisModel::figures(const ArchiveReviewState& review, const icu::Locale& locale) const
{
    return workOutFigures({ index_, filters_, ranking_, largestEmailPage_, candidatePage_ }, review, locale);
}

void AnalysisModel::requestFigures(
    Scheduler& scheduler, const ArchiveReviewState& review, std::function<void(Figures)> ready)
{
    figuresTask_.cancel();
    // The number is taken even for an answer given at once. For example, background request 5
    // followed by an immediate request 6 means request 5's completion is ignored.
    const auto request = ++latestFigures_;
    // Small indexes are answered synchronously with the default locale.
    if (index_.entries().size() <= figuresAtOnceLimit) {
        ready(figures(review));
        return;
    }
    figuresTask_ = runInBackground(
        scheduler, TaskPriority::userInitiated,
        [work = FigureRequest { index_, filters_, ranking_, largestEmailPage_, candidatePage_ }, review](
            std::stop_token) { return std::make_shared<Figures>(workOutFigures(work, review, icu::Locale::getDefault())); },
        [this, alive = std::weak_ptr<int>(lifetime_), request, ready = std::move(ready)](
            std::shared_ptr<Figures> figures) {
            if (alive.expired() || request != latestFigures_)
                return;
            ready(std::move(*figures));
        });
}

const ArchivedMessage& AnalysisModel::Figures::shownMessage(const ArchiveAnalysisEntry& entry) const
{
    // A single empty message, built once and returned for every id not in shownMessages.
    static const ArchivedMessage none;
    auto found = shownMessages.find(entry.id);
    return found == shownMessages.end() ? none : found->second;
}

std::unordered_set<UUID> AnalysisModel::markableCopies(
    const ArchiveAnalysisSelection& entries, const ArchiveReviewState& review)
{
    return ArchiveAnalysisIndex::eligibleCopyIDs(entries, review.protectedMessages);
}

std::optional<ConfirmationRequest> AnalysisModel::askToPrune(const Figures& figures, bool gmailAccount)
{
    if (figures.marks.prunableIDs.empty())
        return std::nullopt;
    // The ids are copied now, so later figures cannot change what the answer prunes. Pruning from
    // Gmail is fixed now as well, and only when the account is a Gmail account.
    pendingPruneIDs_ = figures.marks.prunableIDs;
    pendingFromGmail_ = pruneFromGmail_ && gmailAccount;
    showingPruneConfirmation_ = true;
    return pruneConfirmation(figures.prunableEmails, pendingFromGmail_);
}

std::optional<AnalysisModel::ConfirmedPrune> AnalysisModel::answerPrune(bool confirmed)
{
    if (!showingPruneConfirmation_)
        return std::nullopt;
    // The question is withdrawn and the ids are released whether or not the answer confirms, so a
    // second answer returns nothing.
    showingPruneConfirmation_ = false;
    ConfirmedPrune prune {std::move(pendingPruneIDs_), pendingFromGmail_};
    // Leaves the moved-from set in a known empty state.
    pendingPruneIDs_.clear();
    if (!confirmed)
        return std::nullopt;
    return prune;
}

} // namespace velmora
