#pragma once

#include "app/AppModel.h"
#include "ui/ModelObserver.h"

#include <QDialog>

#include <memory>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velmora::ui {

// The dashboard sheet: archive statistics, the suggested workflow, archive
// maintenance and snapshots.
class DashboardView : public QDialog {
    Q_OBJECT

public:
    explicit DashboardView(std::shared_ptr<AppModel> model, QWidget* parent = nullptr);

signals:
    // "Open email analysis": the main window opens the analysis window.
    void analysisRequested();

private:
    QWidget* statisticsPanel();
    QWidget* workflowPanel();
    QWidget* maintenancePanel();
    QWidget* snapshotPanel();
    void observeModel();

    void clearArchive();
    void revealSnapshots();
    void showSnapshots();
    void showBusy();
    void showCompleteness();

    std::shared_ptr<AppModel> model_;
    QLabel* uniqueMessages_ = nullptr;
    QLabel* attachmentMessages_ = nullptr;
    QLabel* diskSize_ = nullptr;
    QLabel* completeness_ = nullptr;
    QPushButton* verify_ = nullptr;
    QCheckBox* clearIncludesFiles_ = nullptr;
    QProgressBar* dateRepairBar_ = nullptr;
    QLabel* dateRepairText_ = nullptr;
    QProgressBar* importBar_ = nullptr;
    QLabel* importPhase_ = nullptr;
    QLabel* latestSnapshot_ = nullptr;
    QLabel* savedSnapshots_ = nullptr;
    QLabel* snapshotFolder_ = nullptr;
    QLabel* lastActivity_ = nullptr;
    // Commands that a running sync, date repair or maintenance run would refuse.
    std::vector<QPushButton*> archiveCommands_;
    ModelObserver observer_;
};

} // namespace velmora::ui
