#include "app/AnalysisModel.h"

#include "analysis/ArchiveAnalysis.h"

namespace velmora {

AnalysisModel::AnalysisModel() = default;

AnalysisModel::~AnalysisModel()
{
    buildTask_.cancel();
    candidatesTask_.cancel();
}

void AnalysisModel::buildInBackground(
    Scheduler& scheduler, const ArchiveAnalysisInput& input, std::function<void()> applied)
{
    if (input_ && *input_ == input)
        return;
    input_ = input;
    isPreparing_ = true;
    buildTask_.cancel();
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

void AnalysisModel::build(const ArchiveAnalysisInput& input, const Calendar& calendar)
{
    buildTask_.cancel();
    ++latestBuild_;
    input_ = input;
    setIndex(buildAnalysisIndex(input, calendar));
}

void AnalysisModel::setIndex(ArchiveAnalysisIndex index)
{
    index_ = std::move(index);
    isPreparing_ = false;
}

void AnalysisModel::setCandidates(std::vector<DeleteCandidate> candidates)
{
    ++latestCandidates_;
    candidateLookup_ = CandidateLookup(std::make_shared<const std::vector<DeleteCandidate>>(std::move(candidates)));
}

void AnalysisModel::setCandidatesInBackground(
    Scheduler& scheduler, std::shared_ptr<const std::vector<DeleteCandidate>> candidates, std::function<void()> applied)
{
    candidatesTask_.cancel();
    const auto generation = ++latestCandidates_;
    candidatesTask_ = runInBackground(
        scheduler, TaskPriority::userInitiated,
        [candidates = std::move(candidates)](std::stop_token) {
            return std::make_shared<CandidateLookup>(candidates);
        },
        [this, alive = std::weak_ptr<int>(lifetime_), generation, applied = std::move(applied)](
            std::shared_ptr<CandidateLookup> lookup) {
            if (alive.expired() || generation != latestCandidates_)
                return;
            candidateLookup_ = std::move(*lookup);
            if (applied)
                applied();
        });
}

bool AnalysisModel::setFilters(ArchiveAnalysisFilter filters)
{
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

void AnalysisModel::resetForAccount()
{
    filters_ = {};
    pruneFromGmail_ = false;
    pendingPruneIDs_.clear();
    showingPruneConfirmation_ = false;
    largestEmailPage_ = 0;
    candidatePage_ = 0;
}

AnalysisModel::Figures AnalysisModel::figures(const ArchiveReviewState& review, const icu::Locale& locale) const
{
    Figures figures;
    figures.matching = index_.matching(filters_, locale);
    figures.domains = domainRanking(figures.matching, ranking_, locale);
    figures.cards = summaryCards(index_, figures.matching, figures.domains.rows, locale);
    figures.insight = insightLine(figures.domains.rows, figures.cards.matchingEmails, locale);
    figures.years = ArchiveAnalysis::rows(figures.matching, ArchiveBreakdown::year, ranking_);
    figures.sizeBands = ArchiveAnalysis::rows(figures.matching, ArchiveBreakdown::size, ranking_);
    figures.yearChoices = yearChoices(index_.years(), filters_.year);
    figures.marks = analysisMarks(figures.matching, review.markedForDeletion, review.protectedMessages);
    for (const auto* entry : figures.matching)
        figures.prunableEmails += sharesCopy(*entry, figures.marks.prunableIDs) ? 1 : 0;
    figures.largest = largestEmails(figures.matching, largestEmailPage_);
    figures.candidates
        = suggestedCandidates(figures.matching, candidateLookup_, review.protectedMessages, candidatePage_);
    return figures;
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
    pendingPruneIDs_ = figures.marks.prunableIDs;
    pendingFromGmail_ = pruneFromGmail_ && gmailAccount;
    showingPruneConfirmation_ = true;
    return pruneConfirmation(figures.prunableEmails, pendingFromGmail_);
}

std::optional<AnalysisModel::ConfirmedPrune> AnalysisModel::answerPrune(bool confirmed)
{
    if (!showingPruneConfirmation_)
        return std::nullopt;
    showingPruneConfirmation_ = false;
    ConfirmedPrune prune {std::move(pendingPruneIDs_), pendingFromGmail_};
    pendingPruneIDs_.clear();
    if (!confirmed)
        return std::nullopt;
    return prune;
}

} // namespace velmora
