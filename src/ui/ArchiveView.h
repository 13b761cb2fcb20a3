#pragma once

#include "app/AppModel.h"
#include "app/MessageList.h"
#include "ui/ModelObserver.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <map>
#include <optional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QSplitter;
class QStackedWidget;
class QTimer;
class QWidget;

namespace velmora::ui {

class EmptyState;
class FolderSidebar;
class MessageDetailView;
class MessageListModel;

// The main window: folder sidebar, filtered message list, the open message,
// and the commands that drive the controller.
class ArchiveView : public QMainWindow {
    Q_OBJECT

public:
    ArchiveView(std::shared_ptr<AppModel> model, std::shared_ptr<platform::FolderChooser> chooser,
        QWidget* parent = nullptr);
    ~ArchiveView() override;

    // --- Screen state ---
    const std::string& searchText() const { return searchText_; }
    const std::string& selectedFolder() const { return selectedFolder_; }
    const std::optional<ArchivedMessage>& selectedMessage() const { return selectedMessage_; }
    const std::unordered_set<UUID>& selectedMessageIDs() const;

    // --- Commands (the toolbar, the menus and the sidebar call these) ---
    // "Sync newer mail", or "Index headers only": the accounts sheet instead,
    // at the missing field, while the account has no address or password.
    void syncNewerMail(bool downloadMessages = true);
    void chooseFolder(const std::string& key);
    void setSearchText(const std::string& text);
    void openMessage(int row);
    void toggleSelectAll();
    // Asks, then moves the ticked messages (or else the current one) and
    // their files to the Bin.
    void deleteSelected();
    // Ticks or unticks the current row (Space).
    void toggleCurrentRow();
    void chooseFilesToImport();
    void importFiles(const std::vector<platform::Path>& files);
    void showAccounts();
    void showDashboard();
    void showAbout();
    void showAnalysis();
    // True when the accounts sheet must be pointed out: no address or no password.
    bool needsSetup() const;

    // What the status bar says of the connection: the retry counts down.
    QString connectionStatusText() const;

    MessageListModel& listModel() const { return *listModel_; }
    EmptyState& emptyState() const { return *emptyState_; }
    bool isShowingList() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolbar();
    QWidget* buildCentre();
    void buildStatusBar();
    void observeModel();
    void refreshCounts();
    void updateContentState();
    void updateCommands();
    void updateProgress();
    void updateSetupHint();
    void updateConnectionStatus();
    void updateTitle();

    std::shared_ptr<AppModel> model_;
    std::shared_ptr<platform::FolderChooser> chooser_;
    ModelObserver observer_;
    std::uint64_t countGeneration_ = 0;

    std::string searchText_;
    std::string selectedFolder_ = messagelist::allMailKey;
    std::optional<ArchivedMessage> selectedMessage_;

    MessageListModel* listModel_;
    FolderSidebar* sidebar_;
    QLineEdit* search_;
    QLabel* searchCount_;
    // Messages per sidebar row, for the search's "N of M".
    std::map<std::string, std::int64_t> folderCounts_;
    QListView* list_;
    QSplitter* splitter_;
    QStackedWidget* listPages_;
    EmptyState* emptyState_;
    MessageDetailView* detail_;
    QWidget* setupHint_;
    QLabel* setupHintText_ = nullptr;
    QAction* syncAction_;
    QAction* indexHeadersAction_;
    QAction* stopAction_;
    QAction* deleteAction_;
    QAction* selectAllAction_;
    QAction* findAction_;
    QAction* clearSearchAction_;
    QAction* toggleRowAction_;
    QAction* importAction_;
    QAction* exportAction_;
    QAction* exportMaildirAction_;
    QAction* exportMboxAction_;
    QAction* snapshotAction_;
    QAction* verifyAction_;
    QAction* quitAction_;
    QAction* accountsAction_;
    QAction* dashboardAction_;
    QAction* analysisAction_;
    QAction* aboutAction_;
    QLabel* activity_;
    QLabel* connectionStatus_;
    QTimer* countdown_;
    // When a waiting sync retries, on the controller's clock, and why it waits.
    std::optional<Scheduler::Duration> retryDue_;
    std::string retryReason_;
    QLabel* progressText_;
    QProgressBar* progress_;
    QPointer<QWidget> analysisWindow_; // cleared when the window closes
};

} // namespace velmora::ui
