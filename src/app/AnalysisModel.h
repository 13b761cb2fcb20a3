#pragma once

#include "analysis/AnalysisMarks.h"
#include "analysis/AnalysisPages.h"
#include "analysis/AnalysisSummary.h"
#include "analysis/ArchiveAnalysisFilter.h"
#include "analysis/ArchiveAnalysisIndex.h"
#include "analysis/ArchiveAnalysisInput.h"
#include "analysis/DomainRanking.h"
#include "app/ConfirmationRequest.h"
#include "app/Scheduler.h"
#include "archive/ArchiveReviewState.h"

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velmora {

// The analysis screen without its widgets, shared by the analysis window and
// `velmora analysis`: it builds the index, keeps the filters, ranking, pages
// and the prune question, and works out every figure the screen shows. The
// marking and pruning themselves stay with the controller.
class AnalysisModel {
public:
    // Everything shown for the current filters, ranking and pages.
    struct Figures {
        ArchiveAnalysisIndex index;        // the one they were worked out from, kept alive
        ArchiveAnalysisSelection matching; // points into the index
        DomainRanking domains;
        AnalysisSummaryCards cards;
        std::optional<std::string> insight;
        std::vector<ArchiveBreakdownRow> years;
        std::vector<ArchiveBreakdownRow> sizeBands;
        std::vector<int> yearChoices;
        AnalysisMarks marks;
        std::size_t prunableEmails = 0; // matching emails with prunable copies
        LargestEmailsPage largest;
        CandidatesPage candidates;
        // The messages of the entries on the two pages, by id: the index
        // keeps no texts.
        std::unordered_map<UUID, ArchivedMessage> shownMessages;

        // The message of an entry on a page (an empty one when it could not
        // be read, say deleted since).
        const ArchivedMessage& shownMessage(const ArchiveAnalysisEntry& entry) const;
    };

    // The prune the person confirmed: the copies and where they go first.
    struct ConfirmedPrune {
        std::unordered_set<UUID> ids;
        bool fromGmail = false;
    };

    AnalysisModel();
    ~AnalysisModel();

    // --- The index ---
    const ArchiveAnalysisIndex& index() const { return index_; }
    // True while the index for the latest input is being built.
    bool isPreparing() const { return isPreparing_; }
    // Builds the index of a new input in the background (an unchanged input
    // is not built again); only the newest build is applied, then `applied`
    // runs on the main thread. Nothing runs once this model is gone.
    void buildInBackground(Scheduler& scheduler, const ArchiveAnalysisInput& input, std::function<void()> applied);
    void setIndex(ArchiveAnalysisIndex index);

    // --- The screen's state ---
    const ArchiveAnalysisFilter& filters() const { return filters_; }
    // A change of filters returns both pages to the first.
    bool setFilters(ArchiveAnalysisFilter filters);
    ArchiveAnalysisRanking ranking() const { return ranking_; }
    void setRanking(ArchiveAnalysisRanking ranking) { ranking_ = ranking; }
    void setPages(std::size_t largestEmailPage, std::size_t candidatePage);
    // Previous (-1) or next (+1) within the pages the figures have.
    void moveLargestPage(const Figures& figures, int step);
    void moveCandidatePage(const Figures& figures, int step);
    bool pruneFromGmail() const { return pruneFromGmail_; }
    void setPruneFromGmail(bool fromGmail) { pruneFromGmail_ = fromGmail; }
    // Another account: default filters, first pages, no prune question.
    void resetForAccount();

    Figures figures(const ArchiveReviewState& review, const icu::Locale& locale = icu::Locale::getDefault()) const;
    // The figures where they cost least: at once for an index small enough
    // to answer within a frame, else in the background, so a million emails
    // never hold the window (only the newest request is answered). `ready`
    // runs on the main thread.
    void requestFigures(Scheduler& scheduler, const ArchiveReviewState& review, std::function<void(Figures)> ready);

    // The copies "Mark matching emails" (or a row's box) may mark or unmark:
    // an email with a protected folder copy is kept whole.
    static std::unordered_set<UUID> markableCopies(const ArchiveAnalysisSelection& entries, const ArchiveReviewState& review);

    // "Prune marked in selection…": the question to ask about the figures'
    // prunable copies, which are held until the answer; absent when there is
    // nothing to prune.
    std::optional<ConfirmationRequest> askToPrune(const Figures& figures, bool gmailAccount);
    bool isAskingToPrune() const { return showingPruneConfirmation_; }
    // The answer: the copies to prune when confirmed and the question still
    // stands (a change of account withdraws it).
    std::optional<ConfirmedPrune> answerPrune(bool confirmed);

private:
    ArchiveAnalysisIndex index_;
    bool isPreparing_ = false;
    std::optional<ArchiveAnalysisInput> input_;
    std::uint64_t latestBuild_ = 0;
    TaskHandle buildTask_;
    std::uint64_t latestFigures_ = 0;
    TaskHandle figuresTask_;
    // Expires with this model, so a build that finishes later is dropped.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);

    ArchiveAnalysisFilter filters_;
    ArchiveAnalysisRanking ranking_ = ArchiveAnalysisRanking::messages;
    std::size_t largestEmailPage_ = 0;
    std::size_t candidatePage_ = 0;
    bool pruneFromGmail_ = false;
    bool showingPruneConfirmation_ = false;
    bool pendingFromGmail_ = false;
    std::unordered_set<UUID> pendingPruneIDs_;
};

} // namespace velmora
