/*
 * Creates the main window's commands as QActions, places them in the menu bar, and implements the
 * small commands that need more than one call. Each action is made by one helper that names it,
 * gives it an icon, a shortcut-bearing tooltip and a slot, and adds it to the window so its
 * shortcut works across the window. The Space action is instead added to the list view, which
 * therefore must already exist when buildActions runs. Syncing is diverted to the accounts sheet
 * until needsSetup is false.
 */
#include "ui/ArchiveView.h"

#include "ui/Icons.h"
#include "ui/MessageListModel.h"

#include <QAction>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>

namespace velmora::ui {

namespace {

// One command: its name for tests, its label, its tooltip (with the
// shortcut, when it has one) and what it does.
template <typename Slot>
QAction* command(QWidget* owner, const char* name, const QString& label, const QString& help,
    const QKeySequence& shortcut, Slot slot)
{
    // The icon is looked up by the same name that becomes the object name.
    auto* action = new QAction(commandIcon(name), label, owner);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    // With a shortcut, the tooltip gains it in the platform's notation: where Find is Ctrl+F, it
    // reads "Search the archived messages (Ctrl+F)".
    action->setToolTip(shortcut.isEmpty() ? help : help + " (" + shortcut.toString(QKeySequence::NativeText) + ")");
    // The owner is the connection's context, so the slot is no longer called once the window is
    // destroyed.
    QObject::connect(action, &QAction::triggered, owner, slot);
    // Added to the owner so the shortcut is active in that window even when the action appears in
    // no menu or toolbar.
    owner->addAction(action);
    return action;
}

} // namespace

void ArchiveView::buildActions()
{
    syncAction_ = command(this, "sync", "Sync newer mail", "Download new messages from every folder",
        QKeySequence::Refresh, [this] { syncNewerMail(true); });
    indexHeadersAction_ = command(this, "indexHeadersOnly", "Index headers only",
        "Index the message headers of every folder without downloading messages", {},
        [this] { syncNewerMail(false); });
    stopAction_ = command(
        this, "stop", "Stop", "Stop the current mailbox sync", {}, [this] { model_->cancelFullScan(); });
    selectAllAction_ = command(this, "selectAll", "Select all",
        "Select every message in the list, or clear the selection", QKeySequence::SelectAll,
        [this] { toggleSelectAll(); });
    deleteAction_ = command(this, "delete", "Delete",
        "Create a snapshot, then move the selected message(s) and their .eml files to the Bin",
        QKeySequence::Delete, [this] { deleteSelected(); });
    findAction_ = command(this, "find", "Find", "Search the archived messages", QKeySequence::Find, [this] {
        // The existing search text is selected, so typing replaces it.
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });
    clearSearchAction_ = command(this, "clearSearch", "Clear search", "Show every message of the folder again",
        QKeySequence(Qt::Key_Escape), [this] { setSearchText(""); });
    importAction_ = command(this, "importEML", "Import .eml…", "Add .eml files to the archive", {},
        [this] { chooseFilesToImport(); });
    exportAction_ = command(this, "exportArchive", "Export archive…", "Write an archive package into a folder", {},
        [this] { model_->exportArchive(); });
    exportMaildirAction_ = command(this, "exportMaildir", "Export as Maildir…",
        "Write every archived folder as a Maildir that other mail programs read", {},
        [this] { model_->exportMail(MailExportFormat::maildir); });
    exportMboxAction_ = command(this, "exportMbox", "Export as mbox…",
        "Write every archived folder as an mbox file that other mail programs read", {},
        [this] { model_->exportMail(MailExportFormat::mbox); });
    snapshotAction_ = command(this, "snapshot", "Snapshot", "Make a verified snapshot of the archive now", {},
        [this] { model_->createSnapshot(); });
    verifyAction_ = command(this, "verifyArchive", "Verify against the server",
        "Check that every message on the server is in the archive; fetches and changes nothing", {},
        [this] { model_->verifyArchive(); });
    quitAction_ = command(this, "quit", "Quit", "Close Velmora", QKeySequence::Quit, [this] { close(); });
    accountsAction_ = command(this, "accounts", "Accounts", "Set up the source IMAP account and credentials",
        QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { showAccounts(); });
    dashboardAction_ = command(this, "dashboard", "Dashboard", "View archive overview and statistics", {},
        [this] { showDashboard(); });
    analysisAction_ = command(this, "analysis", "Analysis", "What fills the archive, and what could go", {},
        [this] { showAnalysis(); });
    aboutAction_ = command(this, "about", "About", "Learn about Velmora and get support", {}, [this] { showAbout(); });
    // Space ticks the current row only while the list has the focus.
    toggleRowAction_ = new QAction("Tick message", list_);
    // WidgetShortcut limits Space to the list view, so typing a space in the search field is not
    // taken for a tick.
    toggleRowAction_->setObjectName("toggleRow");
    toggleRowAction_->setShortcut(QKeySequence(Qt::Key_Space));
    toggleRowAction_->setShortcutContext(Qt::WidgetShortcut);
    connect(toggleRowAction_, &QAction::triggered, this, [this] { toggleCurrentRow(); });
    list_->addAction(toggleRowAction_);
}

void ArchiveView::buildMenus()
{
    auto* file = menuBar()->addMenu("&File");
    // The same action objects are shared with the toolbar, so one place enables or disables both.
    file->addActions({importAction_, exportAction_, exportMaildirAction_, exportMboxAction_});
    file->addSeparator();
    file->addAction(quitAction_);
    menuBar()->addMenu("&Edit")->addActions({findAction_, clearSearchAction_, selectAllAction_, deleteAction_});
    menuBar()->addMenu("&View")->addActions({analysisAction_, dashboardAction_});
    menuBar()->addMenu("&Archive")->addActions({syncAction_, stopAction_, indexHeadersAction_, snapshotAction_, verifyAction_});
    menuBar()->addMenu("A&ccount")->addAction(accountsAction_);
    menuBar()->addMenu("&Help")->addAction(aboutAction_);
}

void ArchiveView::syncNewerMail(bool downloadMessages)
{
    // Without an address or a saved credential, the accounts sheet opens instead and no scan
    // starts.
    if (needsSetup())
        return showAccounts();
    model_->startFullScan(downloadMessages);
}

void ArchiveView::toggleCurrentRow()
{
    const QModelIndex current = list_->currentIndex();
    if (!current.isValid())
        return;
    // The row's current tick is read through CheckStateRole and its opposite is written back the
    // same way. With no current row, nothing happens.
    const bool ticked = listModel_->data(current, Qt::CheckStateRole).value<Qt::CheckState>() == Qt::Checked;
    listModel_->setData(current, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void ArchiveView::chooseFilesToImport()
{
    // Without a chooser, nothing happens. A cancelled choice presumably yields an empty list,
    // which importFiles ignores.
    if (chooser_)
        importFiles(chooser_->chooseFiles("Import .eml files", "", "Import"));
}

} // namespace velmora::ui
