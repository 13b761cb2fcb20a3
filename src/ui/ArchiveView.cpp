/*
 * Builds the main window and keeps it in step with the controller's observed values. The
 * constructor creates the list model, the centre splitter, the actions, menus, toolbar and status
 * bar, then subscribes to the model, in that order because each step uses widgets or actions made
 * by an earlier one. Every observer callback funnels into a small set of update methods, which
 * read the model afresh each time instead of caching it. Folder counts are computed in the
 * background and tagged with a generation number, so that only the newest result reaches the
 * sidebar. Deleting, importing and syncing go through the controller.
 */
#include "ui/ArchiveView.h"

#include "app/FolderDisplayName.h"
#include "app/MessageList.h"
#include "model/Text.h"
#include "ui/Confirmation.h"
#include "ui/EmptyState.h"
#include "ui/FolderSidebar.h"
#include "ui/MessageDetailView.h"
#include "ui/MessageListModel.h"
#include "ui/MessageRowDelegate.h"
#include "ui/Widgets.h"
#include "ui/WindowGeometry.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace velmora::ui {

ArchiveView::ArchiveView(
    std::shared_ptr<AppModel> model, std::shared_ptr<platform::FolderChooser> chooser, QWidget* parent)
    : QMainWindow(parent), model_(std::move(model)), chooser_(std::move(chooser))
{
    setObjectName("archiveView");
    setAcceptDrops(true);
    // Created before buildCentre, which hands it to the list view.
    listModel_ = new MessageListModel(model_->scheduler(), this);
    // The centre must exist before buildActions, which attaches the Space action to list_. The
    // actions must exist before buildMenus and buildToolbar, which only place them.
    setCentralWidget(buildCentre());
    buildActions();
    buildMenus();
    buildToolbar();
    buildStatusBar();
    // A default size, set before the geometry saved under "main" is restored.
    resize(1200, 760);
    restoreWindowGeometry(*this, "main");

    // A finished filter changes the row count and the filtering flag that updateContentState uses
    // to pick the list or the empty page.
    connect(listModel_, &MessageListModel::filtered, this, [this] { updateContentState(); });
    connect(listModel_, &MessageListModel::selectionChanged, this, [this] { updateCommands(); });
    // Subscribed last, because the callbacks touch widgets that the build steps above create.
    observeModel();
}

ArchiveView::~ArchiveView() = default;

void ArchiveView::buildToolbar()
{
    auto* toolbar = addToolBar("Commands");
    toolbar->setObjectName("toolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // These are the same QAction objects as in the menus, so enabling or disabling one in
    // updateCommands affects both places.
    for (QAction* action : {syncAction_, stopAction_})
        toolbar->addAction(action);
    toolbar->addSeparator();
    for (QAction* action : {selectAllAction_, deleteAction_})
        toolbar->addAction(action);
    toolbar->addSeparator();
    for (QAction* action : {accountsAction_, dashboardAction_, aboutAction_})
        toolbar->addAction(action);

    search_ = new QLineEdit(toolbar);
    search_->setObjectName("search");
    search_->setPlaceholderText("Search");
    search_->setClearButtonEnabled(true);
    search_->setMaximumWidth(320);
    // Typing goes through setSearchText. Its equality guard stops the field's own change from
    // being written back into it.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& value) {
        setSearchText(value.toStdString());
    });
    // The expanding spacer pushes the count label and the search field to the right end of the
    // toolbar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    searchCount_ = new QLabel(toolbar);
    searchCount_->setObjectName("searchCount");
    toolbar->addWidget(searchCount_);
    toolbar->addWidget(search_);
}

QWidget* ArchiveView::buildCentre()
{
    sidebar_ = new FolderSidebar(this);
    connect(sidebar_, &FolderSidebar::folderChosen, this, [this](const std::string& key) { chooseFolder(key); });

    list_ = new QListView(this);
    list_->setObjectName("messageList");
    list_->setModel(listModel_);
    list_->setItemDelegate(new MessageRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex& current) { openMessage(current.isValid() ? current.row() : -1); });

    emptyState_ = new EmptyState(this);
    // Two pages, the list and the empty state; updateContentState chooses which one shows.
    listPages_ = new QStackedWidget(this);
    listPages_->addWidget(list_);
    listPages_->addWidget(emptyState_);

    setupHint_ = new QWidget(this);
    setupHint_->setObjectName("setupHint");
    auto* hintLayout = new QHBoxLayout(setupHint_);
    setupHintText_ = new QLabel(setupHint_);
    setupHintText_->setObjectName("setupHintText");
    hintLayout->addWidget(setupHintText_, 1);
    auto* setUp = new QPushButton("Set up account…", setupHint_);
    setUp->setObjectName("setUpAccount");
    connect(setUp, &QPushButton::clicked, this, [this] { showAccounts(); });
    hintLayout->addWidget(setUp);

    auto* middle = new QWidget(this);
    auto* middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    // Shown or hidden by updateSetupHint, above the list.
    middleLayout->addWidget(setupHint_);
    middleLayout->addWidget(listPages_, 1);

    detail_ = new MessageDetailView(model_, chooser_, this);
    detail_->setObjectName("messageDetail");

    splitter_ = new QSplitter(this);
    splitter_->setObjectName("mainSplitter");
    splitter_->addWidget(sidebar_);
    splitter_->addWidget(middle);
    splitter_->addWidget(detail_);
    // Default widths for the sidebar, list and detail pane, which saved sizes under "main" may
    // replace.
    splitter_->setSizes({220, 420, 560});
    restoreSplitterSizes(*splitter_, "main");
    return splitter_;
}

void ArchiveView::buildStatusBar()
{
    activity_ = new QLabel(this);
    activity_->setObjectName("activity");
    progressText_ = new QLabel(this);
    progressText_->setObjectName("progressText");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->setMaximumWidth(220);
    connectionStatus_ = new QLabel(this);
    connectionStatus_->setObjectName("connectionStatus");
    statusBar()->addWidget(activity_, 1);
    statusBar()->addPermanentWidget(connectionStatus_);
    statusBar()->addPermanentWidget(progressText_);
    // The retry counts down while a sync waits.
    countdown_ = new QTimer(this);
    // Each one-second tick re-renders the status text. updateConnectionStatus starts the timer
    // only while a retry is due and stops it otherwise.
    countdown_->setInterval(1000);
    connect(countdown_, &QTimer::timeout, this, [this] { updateConnectionStatus(); });
    statusBar()->addPermanentWidget(progress_);
}

void ArchiveView::observeModel()
{
    observer_.observe(model_->messages, [this](const MessageList& messages) {
        // The counts are re-run for every new list, and each run supersedes any earlier one still
        // pending.
        listModel_->setMessages(messages);
        refreshCounts();
        if (selectedMessage_) {
            const auto& list = *messages;
            auto id = selectedMessage_->id;
            // If the open message is no longer in the new list, for instance after it was deleted,
            // the detail pane is cleared.
            if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return m.id == id; })) {
                selectedMessage_.reset();
                detail_->showMessage(std::nullopt);
            }
        }
    });
    observer_.observe(model_->isLoadingArchive, [this](bool) { updateContentState(); });
    observer_.observe(model_->lastActivity, [this](const std::string& value) {
        activity_->setText(qs(value));
        updateConnectionStatus();
        updateCommands(); // a sync asked for or given up shows here first
    });
    observer_.observe(model_->isScanning, [this](bool) { updateCommands(); });
    observer_.observe(model_->isVerifying, [this](bool) { updateCommands(); });
    observer_.observe(model_->connectionStatus, [this](const ConnectionStatus&) {
        updateConnectionStatus();
        updateCommands();
    });
    observer_.observe(model_->lastOutcome, [this](const std::optional<OperationOutcome>& outcome) {
        if (!outcome || outcome->operation != Operation::sync)
            return;
        // A pause for the server's limits names its time in the status: no countdown.
        const bool counts = outcome->retryIn && !outcome->limitLiftsAt;
        // The due time is on the scheduler's clock: with now at 100 s and retryIn at 30 s,
        // retryDue_ is 130 s. An outcome that doesn't count down clears both the due time and the
        // reason.
        retryDue_ = counts ? std::optional(model_->scheduler().now() + *outcome->retryIn) : std::nullopt;
        retryReason_ = counts ? outcome->text : std::string();
        updateConnectionStatus();
    });
    observer_.observe(model_->isRepairingDates, [this](bool) { updateCommands(); });
    observer_.observe(model_->isMaintainingArchive, [this](bool) { updateCommands(); });
    observer_.observe(model_->scanProgress, [this](const auto&) { updateProgress(); });
    observer_.observe(model_->dateRepairProgress, [this](const auto&) { updateProgress(); });
    observer_.observe(model_->archiveImportProgress, [this](const auto&) { updateProgress(); });
    observer_.observe(model_->gmailPruneProgress, [this](const auto&) { updateProgress(); });
    observer_.observe(model_->sourceAccount, [this](const auto&) {
        updateSetupHint();
        updateTitle();
    });
    observer_.observe(model_->sourceCredentialStatus, [this](const auto&) { updateSetupHint(); });
}

// Counting a million messages by folder takes a moment; it runs in the
// background and only the newest count is shown.
void ArchiveView::refreshCounts()
{
    // Each call takes a new number. If run 1 finishes after run 2 has started, its generation no
    // longer matches and its counts are dropped.
    auto generation = ++countGeneration_;
    runInBackground(
        model_->scheduler(), TaskPriority::userInitiated,
        [messages = *model_->messages](std::stop_token) { return messagelist::folderCounts(*messages); },
        [self = QPointer(this), generation](std::map<std::string, std::int64_t> counts) {
            // The QPointer becomes null if the window is destroyed before the background task
            // finishes, so the result is then ignored.
            if (self && generation == self->countGeneration_) {
                self->sidebar_->setCounts(counts);
                self->folderCounts_ = std::move(counts);
                // Called again because the search's "N of M" reads folderCounts_.
                self->updateContentState();
            }
        });
}

const std::unordered_set<UUID>& ArchiveView::selectedMessageIDs() const
{
    return listModel_->selectedIDs();
}

void ArchiveView::chooseFolder(const std::string& key)
{
    selectedFolder_ = key;
    // Only reselected when it differs, so a choice that came from the sidebar is not pushed back
    // to it.
    if (sidebar_->selectedKey() != key)
        sidebar_->selectKey(key);
    // The open message and the ticks are cleared on each folder change, so Delete afterwards acts
    // only on what is chosen in the new folder.
    selectedMessage_.reset();
    detail_->showMessage(std::nullopt);
    listModel_->setSelectedIDs({});
    listModel_->setFilters(selectedFolder_, searchText_);
}

void ArchiveView::setSearchText(const std::string& value)
{
    searchText_ = value;
    // Clearing from the Escape action sets the field's text. That fires textChanged, which calls
    // back here with the same value, and this check ends the loop.
    if (search_->text().toStdString() != value)
        search_->setText(qs(value));
    listModel_->setFilters(selectedFolder_, searchText_);
}

void ArchiveView::openMessage(int row)
{
    // Any row outside the model, including the -1 sent when there is no current index, means no
    // open message.
    if (row < 0 || row >= listModel_->rowCount()) {
        selectedMessage_.reset();
    } else {
        selectedMessage_ = listModel_->messageAt(row);
    }
    detail_->showMessage(selectedMessage_, model_->archiveStore().storageRoot());
    updateCommands();
}

void ArchiveView::toggleSelectAll()
{
    listModel_->toggleSelectAll();
}

void ArchiveView::deleteSelected()
{
    auto ids = listModel_->selectedIDs();
    // Without ticks, the open message alone is deleted. With neither, or while the archive is
    // busy, nothing happens.
    if (ids.empty() && selectedMessage_)
        ids.insert(selectedMessage_->id);
    if (ids.empty() || model_->isArchiveBusy())
        return;
    const auto& visible = listModel_->visibleIndices();
    // Only the counts are compared. In a folder with 40 visible rows and no search, 40 ticked IDs
    // give the whole-folder confirmation and 39 give the selection one. All Mail never counts as a
    // whole folder.
    bool wholeFolder = selectedFolder_ != messagelist::allMailKey && searchText_.empty()
        && ids.size() == visible.size();
    const auto scope = wholeFolder ? DeletionScope::wholeFolder : DeletionScope::selection;
    if (!confirm(this, deletionConfirmation(ids.size(), scope)))
        return;
    model_->deleteMessages(ids);
}

void ArchiveView::importFiles(const std::vector<platform::Path>& files)
{
    if (!files.empty())
        model_->importEML(files);
}

bool ArchiveView::needsSetup() const
{
    // An address made only of whitespace counts as missing, as does any credential state other
    // than saved.
    return text::trimmedView(model_->sourceAccount->emailAddress).empty()
        || model_->sourceCredentialStatus->state != CredentialState::saved;
}

bool ArchiveView::isShowingList() const
{
    return listPages_->currentWidget() == list_;
}

void ArchiveView::closeEvent(QCloseEvent* event)
{
    saveWindowGeometry(*this, "main");
    saveSplitterSizes(*splitter_, "main");
    QMainWindow::closeEvent(event);
}

void ArchiveView::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag carrying URLs is accepted here; dropEvent keeps only the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void ArchiveView::dropEvent(QDropEvent* event)
{
    std::vector<platform::Path> files;
    // Non-local URLs are skipped. If none remain, importFiles receives an empty list and does
    // nothing.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.emplace_back(url.toLocalFile().toStdString());
    importFiles(files);
    event->acceptProposedAction();
}

void ArchiveView::updateContentState()
{
    QWidget* page = emptyState_;
    // The cases are tried in order. An empty archive shows "Loading" only while loading. The
    // search case precedes the plain empty-folder case because both have zero rows. While a filter
    // is still running, the list page stays shown rather than an empty message.
    if (*model_->isLoadingArchive && model_->messages->empty())
        emptyState_->setTexts("Loading archived mail…", "Reading the local archive in the background");
    else if (model_->messages->empty())
        emptyState_->setTexts("No emails archived", "Use Sync newer mail to download your mailbox.");
    else if (listModel_->rowCount() == 0 && !listModel_->isFiltering() && !searchText_.empty())
        emptyState_->setTexts("Try another search term or folder.", "");
    else if (listModel_->rowCount() == 0 && !listModel_->isFiltering())
        emptyState_->setTexts("No emails in this folder", "");
    else
        page = list_;
    listPages_->setCurrentWidget(page);
    // "N of M": what the search keeps of the folder's messages.
    auto total = folderCounts_.find(selectedFolder_);
    // Shown only with a search, once filtering has finished and the folder's count is known, for
    // example "12 of 340".
    const bool counting = !searchText_.empty() && !listModel_->isFiltering() && total != folderCounts_.end();
    searchCount_->setText(counting ? QString("%1 of %2").arg(listModel_->rowCount()).arg(total->second) : QString());
    searchCount_->setVisible(counting);
}

void ArchiveView::updateCommands()
{
    bool scanning = *model_->isScanning;
    syncAction_->setEnabled(!scanning);
    verifyAction_->setEnabled(!scanning && !*model_->isVerifying);
    // Stop is also enabled once a sync is requested but scanning has not yet started.
    stopAction_->setEnabled(scanning || model_->syncRequested());
    // Delete needs ticks or an open message, and an archive that is not busy, the same conditions
    // under which deleteSelected acts.
    deleteAction_->setEnabled(
        (!listModel_->selectedIDs().empty() || selectedMessage_) && !model_->isArchiveBusy());
    updateProgress();
}

void ArchiveView::updateProgress()
{
    auto show = [this](const QString& label, std::int64_t done, std::int64_t total) {
        progressText_->setText(label);
        // QProgressBar takes ints, so both values are clamped to 0..INT32_MAX.
        progress_->setRange(0, static_cast<int>(std::clamp<std::int64_t>(total, 0, INT32_MAX)));
        progress_->setValue(static_cast<int>(std::clamp<std::int64_t>(done, 0, INT32_MAX)));
        progressText_->show();
        progress_->show();
    };
    // The first active operation wins, in the order scan, date repair, import, Gmail prune. With
    // none active, both widgets are hidden.
    if (const auto& scan = *model_->scanProgress; scan && *model_->isScanning) {
        // Before the folder count is known (0), the scan is still connecting.
        QString text = scan->folderCount > 0
            ? QString("Folder %1 of %2").arg(scan->shownFolderNumber()).arg(scan->folderCount)
            : QString("Connecting");
        if (!scan->currentFolder.empty())
            text += " — " + qs(folderDisplayName(scan->currentFolder));
        text += QString(" · %1 of %2 messages").arg(scan->processedMessages).arg(scan->totalMessages);
        // processed is capped at total, so the bar never overfills when more messages arrive than
        // expected.
        show(text, std::min(scan->processedMessages, scan->totalMessages), scan->totalMessages);
    } else if (const auto& repair = *model_->dateRepairProgress; repair && *model_->isRepairingDates) {
        show(QString("Repairing dates: %1 of %2").arg(repair->processed).arg(repair->total), repair->processed,
            repair->total);
    } else if (const auto& import = *model_->archiveImportProgress) {
        // The import's fraction becomes 1000 steps, so 0.4237 is shown as 423 of 1000.
        show(qs(import->phase), static_cast<std::int64_t>(import->fraction * 1000), 1000);
    } else if (const auto& prune = *model_->gmailPruneProgress) {
        show(qs(prune->phase), prune->completed, prune->total);
    } else {
        progressText_->hide();
        progress_->hide();
    }
}

void ArchiveView::updateSetupHint()
{
    // The hint shows whenever needsSetup holds. The text distinguishes a rejected sign-in from an
    // OAuth or app-password account still to be set up.
    setupHint_->setVisible(needsSetup());
    // A saved sign-in the provider no longer accepts: offered again here.
    setupHintText_->setText(model_->sourceCredentialStatus->state == CredentialState::signInAgain
            ? qs(model_->sourceCredentialStatus->text + ": the provider no longer accepts the saved sign-in.")
            : model_->sourceAccount->oauth ? tr("Set up the source account and sign in to start archiving.")
                                           : tr("Set up the source account and its app password to start archiving."));
}

QString ArchiveView::connectionStatusText() const
{
    const ConnectionStatus& status = *model_->connectionStatus;
    // Without the retrying state or a due time, the controller's text is shown unchanged.
    if (status.state != ConnectionState::retrying || !retryDue_)
        return qs(status.text);
    using namespace std::chrono;
    // Rounded up and floored at zero: 2.3 s left reads as 3s, and a past due time reads as 0s.
    const auto left = std::max(ceil<seconds>(*retryDue_ - model_->scheduler().now()), seconds(0));
    return QString("Sync paused — retrying in %1s (%2)").arg(left.count()).arg(qs(retryReason_));
}

void ArchiveView::updateConnectionStatus()
{
    connectionStatus_->setText(connectionStatusText());
    // Said once: an import's count is both the activity and the status.
    connectionStatus_->setVisible(connectionStatus_->text() != activity_->text());
    // The timer is started only when it is not already running, so it keeps its one-second rhythm,
    // and it is stopped once nothing counts down.
    const bool counting = model_->connectionStatus->state == ConnectionState::retrying && retryDue_;
    if (counting && !countdown_->isActive())
        countdown_->start();
    else if (!counting)
        countdown_->stop();
}

void ArchiveView::updateTitle()
{
    const auto& account = *model_->sourceAccount;
    // With no address, the title is the bare name; otherwise the account's display name is
    // appended.
    setWindowTitle(account.emailAddress.empty() ? QString("Velmora") : "Velmora — " + qs(account.displayName()));
}

} // namespace velmora::ui
