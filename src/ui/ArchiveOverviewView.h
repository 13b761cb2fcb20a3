#pragma once

#include "app/AnalysisModel.h"
#include "app/AppModel.h"
#include "ui/ModelObserver.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace velmora::ui {

class AnalysisEmailListView;
class ArchiveBreakdownView;

// The analysis window: what is in the archive, where it comes from and what
// could go. It reads the controller's messages, sizes, candidates and review
// state, keeps only its filters, ranking and pages, and sends every marking
// and pruning command to the controller.
class ArchiveOverviewView : public QWidget {
    Q_OBJECT

public:
    explicit ArchiveOverviewView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);
    ~ArchiveOverviewView() override;

    const ArchiveAnalysisFilter& filters() const { return analysis_.filters(); }
    void setFilters(ArchiveAnalysisFilter filters);
    ArchiveAnalysisRanking ranking() const { return analysis_.ranking(); }
    void setRanking(ArchiveAnalysisRanking ranking);
    // True while the index for the latest messages and sizes is being built.
    bool isPreparing() const { return analysis_.isPreparing(); }
    const ArchiveAnalysisIndex& index() const { return analysis_.index(); }

    // "Prune marked in selection…": asks, then hands the marked copies of the
    // matching emails to the controller's local or Gmail prune.
    void pruneMarkedInSelection();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* buildSummary();
    QWidget* buildFilterBar();
    QWidget* buildCards();
    QWidget* buildMarking();
    QWidget* buildBreakdowns();
    QWidget* buildLists();
    QWidget* buildPrunePanel();
    void observeModel();
    // At most the screen's free area, so a laptop shows it whole.
    void fitToScreen();

    void rebuildIndexIfNeeded();
    void resetForAccount();
    bool isBusy() const;

    void refresh();
    void showAll();
    void showFilterBar();
    void showFigures();
    void showMarks();
    void showLists();
    void showPrunePanel();
    void showSummary();
    void showGmailProgress(const std::optional<GmailPruneProgress>& progress);

    void markEntries(const ArchiveAnalysisSelection& entries, bool marked);
    void moveLargestPage(int step);
    void moveCandidatePage(int step);

    std::shared_ptr<AppModel> model_;

    // The screen's state and figures; the figures point into its index, and
    // every change of the index is followed by a refresh.
    AnalysisModel analysis_;
    AnalysisModel::Figures figures_;
    std::optional<UUID> accountID_;
    bool ready_ = false;

    QLabel* summary_ = nullptr;
    QLabel* preparing_ = nullptr;
    QComboBox* yearPicker_ = nullptr;
    QLineEdit* domainSearch_ = nullptr;
    QComboBox* sizePicker_ = nullptr;
    QComboBox* rankingPicker_ = nullptr;
    QLabel* domainChip_ = nullptr;
    QPushButton* clearDomain_ = nullptr;
    QLabel* matchingValue_ = nullptr;
    QLabel* matchingDetail_ = nullptr;
    QLabel* storageValue_ = nullptr;
    QLabel* domainsValue_ = nullptr;
    QLabel* insight_ = nullptr;
    QPushButton* markMatching_ = nullptr;
    QPushButton* unmarkMatching_ = nullptr;
    QLabel* outsideNotice_ = nullptr;
    ArchiveBreakdownView* domains_ = nullptr;
    ArchiveBreakdownView* years_ = nullptr;
    ArchiveBreakdownView* sizes_ = nullptr;
    AnalysisEmailListView* largestList_ = nullptr;
    AnalysisEmailListView* candidateList_ = nullptr;
    QCheckBox* selectPage_ = nullptr;
    QLabel* pruneSummary_ = nullptr;
    QCheckBox* pruneFromGmailBox_ = nullptr;
    QPushButton* pruneButton_ = nullptr;
    QLabel* gmailProgress_ = nullptr;
    QProgressBar* gmailProgressBar_ = nullptr;
    QLabel* lastActivity_ = nullptr;

    // Last, so that subscriptions end before anything they touch goes.
    ModelObserver observer_;
};

} // namespace velmora::ui
