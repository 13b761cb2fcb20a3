// Qt first: moc reads libstdc++'s <compare> wrongly when it comes before any Qt header.
#include <QtTest>

#include "UiFixture.h"

#include "ui/AboutView.h"
#include "ui/AccountsView.h"
#include "ui/ArchiveOverviewView.h"
#include "ui/ArchiveView.h"
#include "ui/DashboardView.h"
#include "ui/Confirmation.h"
#include "ui/EmptyState.h"
#include "ui/FolderSidebar.h"
#include "ui/MessageDetailView.h"
#include "ui/MessageListModel.h"
#include "imap/IMAPConnectionError.h"
#include "platform/FileSystem.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>

using namespace velmora;
using namespace velmora::ui;
using velmora::testing::UiFixture;

namespace {

// Builds a raw message with a fixed date and a body of "Body of " plus the subject, so every
// subject also appears in the body text. Only the sender may be overridden.
std::string raw(const std::string& subject, const std::string& from = "Ann <ann@example.org>")
{
    return UiFixture::rawMessage(from, subject, "Tue, 14 Nov 2023 22:13:20 +0000", "Body of " + subject);
}

// Three inbox messages, one each in Gmail's Sent and an Outlook-style junk
// folder, two in a custom folder.
const std::vector<std::pair<std::string, std::string>> mailbox {
    {"INBOX", raw("Invoice March")},
    {"INBOX", raw("Lunch")},
    {"INBOX", raw("Invoice April")},
    {"[Gmail]/Sent Mail", raw("Re: invoice")},
    {"Junk E-mail", raw("Cheap watches")},
    {"Work/Projects", raw("Café plans")},
    {"Work/Projects", raw("Roadmap")},
};

// Returns the key stored in the row's first column under Qt::UserRole. Rows are told apart by this
// key rather than by their shown text, which can differ from the key, as the Reçus row below
// shows.
std::string rowKey(FolderSidebar& sidebar, int row)
{
    return sidebar.topLevelItem(row)->data(0, Qt::UserRole).toString().toStdString();
}

// Returns the second-column count text for a key, or an empty string when the sidebar has no row
// for it. A missing folder then fails the comparison instead of dereferencing null.
QString countOf(FolderSidebar& sidebar, const std::string& key)
{
    auto* item = sidebar.itemForKey(key);
    return item ? item->text(1) : QString();
}

// Builds a multipart message with one text part and two attachment parts that share headers and
// the filename "report.pdf" and differ only in their base64 bodies. The reader test uses it to
// check that saving two files with the same name keeps both.
std::string twoAttachments()
{
    // One header block serves both attachment parts, so the filenames collide on purpose.
    std::string part = "--b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\nContent-Disposition: attachment; "
                       "filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    // Lines end in CRLF as in wire-format mail. Each part opens with "--b" after the boundary
    // parameter, and "--b--" closes the multipart body.
    return "From: Ann <ann@example.org>\r\nSubject: Two reports\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
           "Message-ID: <reports@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
           "--b\r\nContent-Type: text/plain\r\n\r\nSee the reports.\r\n"
        + part + "Zmlyc3Q=\r\n" + part + "c2Vjb25k\r\n--b--\r\n";
}

// The main window over a controller that has synced these messages.
struct Window {
    // Members are initialized before this body runs, so the model and view already exist when the
    // messages are synced. runUntilIdle drains the resulting background work before any test reads
    // the view.
    explicit Window(const std::vector<std::pair<std::string, std::string>>& messages = mailbox)
    {
        fixture.syncMessages(messages);
        fixture.runUntilIdle();
    }

    // Declared first because the model and view are built from it. The member order fixes the
    // construction order.
    UiFixture fixture;
    std::shared_ptr<AppModel> model = fixture.start();
    // The view shares the model and takes the fixture's folder chooser, which tests fill with
    // answers in advance.
    ArchiveView view {model, fixture.chooser};
};

} // namespace

// QtTest runs each private slot as a test function. cleanup runs after every one of them.
class ArchiveViewTests : public QObject {
    Q_OBJECT

private slots:
    void sidebarAndListFollowTheFolderAndSearchFilters();
    void selectionFollowsSelectAllAndTheFilters();
    void toolbarCommandsReachTheController();
    void sheetCommandsOpenTheirSheetsAndTheDashboardOpensTheAnalysis();
    void deleteAsksWithTheExactTextsAndDeletesOnlyWhenConfirmed();
    void emptyStatesAndTheSetupHint();
    void droppedFilesAreImported();
    void readerShowsTheMessageAndSavesTwoAttachmentsNamedAlike();
    void shortcutsDriveTheSameCommandsAsTheButtons();
    void firstStartSyncOpensTheAccountsSheetAtTheMissingField();
    void theRetryCountsDownInTheMainWindow();
    void syncProgressNamesTheFolderAndNeverGoesBackwards();
    void windowSizeAndSplitterAreRemembered();
    // Clears any confirmation handler a test installed. Otherwise a later test's prompts would be
    // answered by a lambda that still refers to the locals of a finished test.
    void cleanup() { setConfirmationHandler({}); }
};

void ArchiveViewTests::sidebarAndListFollowTheFolderAndSearchFilters()
{
    Window window;
    // Binds the Window's three members in declaration order: the fixture, the model and the view.
    auto& [fixture, model, view] = window;
    // Widgets are found by object name, so renaming one in the view breaks these lookups.
    auto* sidebar = view.findChild<FolderSidebar*>("sidebar");

    // "All archived mail", the six system folders in order, then the custom folder.
    QCOMPARE(sidebar->topLevelItemCount(), 8);
    // Row 0 has no folder key of its own, so it is checked by its text.
    QCOMPARE(sidebar->topLevelItem(0)->text(0), QString("All archived mail"));
    // Row 1 is the first system folder and row 6 the last of the six. Row 7 is the custom folder,
    // whose key carries the "folder:" prefix.
    QCOMPARE(rowKey(*sidebar, 1), std::string("Inbox"));
    QCOMPARE(rowKey(*sidebar, 6), std::string("Archive"));
    QCOMPARE(rowKey(*sidebar, 7), std::string("folder:Work/Projects"));
    // The counts follow from the mailbox above. All Mail has all 7, Inbox has 3, and Sent and Spam
    // have 1 each, so both provider-specific folder names map to these system keys. Trash has 0
    // and Work/Projects has 2.
    for (auto [key, count] : std::vector<std::pair<std::string, QString>> {{"All Mail", "7"}, {"Inbox", "3"},
             {"Sent", "1"}, {"Spam", "1"}, {"Trash", "0"}, {"folder:Work/Projects", "2"}})
        QCOMPARE(countOf(*sidebar, key), count);

    // A folder named in modified UTF-7 reads decoded; its key stays as sent.
    FolderSidebar other;
    // A separate sidebar, not the window's, fed counts directly. The key keeps the raw server name
    // while the row text is the readable form.
    other.setCounts({{"folder:Re&AOc-us", 2}});
    QCOMPARE(other.itemForKey("folder:Re&AOc-us")->text(0), QString("Reçus"));

    // With no folder chosen yet, the list shows all seven messages.
    QCOMPARE(view.listModel().rowCount(), 7);
    // setCurrentItem stands in for a click. The view follows the sidebar's current-item change,
    // both in selectedFolder and in the list.
    sidebar->setCurrentItem(sidebar->itemForKey("Sent")); // a click on the row
    QCOMPARE(view.selectedFolder(), std::string("Sent"));
    QCOMPARE(view.listModel().rowCount(), 1);
    // chooseFolder takes a sidebar key, here the custom folder's key with its prefix.
    view.chooseFolder("folder:Work/Projects");
    QCOMPARE(view.listModel().rowCount(), 2);

    // The upper-case "CAFÉ" finds "Café plans", so the search ignores case, including for accented
    // letters.
    view.findChild<QLineEdit*>("search")->setText("CAFÉ");
    QCOMPARE(view.listModel().rowCount(), 1);
    QCOMPARE(view.listModel().messageAt(0).subject, std::string("Café plans"));
    // The count reads as matches of the folder's total: 1 of the 2 messages in Work/Projects.
    auto* count = view.findChild<QLabel*>("searchCount");
    QCOMPARE(count->text(), QString("1 of 2"));
    // No message in Work/Projects mentions invoice. The list is empty, and the empty state
    // replaces it with the search-miss title.
    view.setSearchText("invoice");
    QCOMPARE(view.listModel().rowCount(), 0);
    QVERIFY(!view.isShowingList());
    QCOMPARE(view.emptyState().title(), QString("Try another search term or folder."));
    QCOMPARE(count->text(), QString("0 of 2"));
    // An empty search hides the count rather than showing "2 of 2".
    view.setSearchText("");
    QVERIFY(count->isHidden());
    // Drafts holds no messages, so the folder-empty title shows instead of the search-miss one.
    view.chooseFolder("Drafts");
    QCOMPARE(view.emptyState().title(), QString("No emails in this folder"));
    // Even a system folder with no messages has an icon on its row.
    QVERIFY(!sidebar->itemForKey("Drafts")->icon(0).isNull());
    // The search text survives a folder change. Choosing All Mail with "invoice" still set finds
    // both invoices and the reply: 3 rows.
    view.chooseFolder("folder:Work/Projects");
    view.setSearchText("invoice");
    view.chooseFolder("All Mail");
    QCOMPARE(view.listModel().rowCount(), 3); // subject and preview both match
    QVERIFY(view.isShowingList());
    // Saves an image of the window under this name through the testing helper.
    velmora::testing::screenshot(view, "main-window");
}

void ArchiveViewTests::selectionFollowsSelectAllAndTheFilters()
{
    Window window;
    auto& [fixture, model, view] = window;

    // The action works without the window being shown and selects every row in view: 7.
    view.findChild<QAction*>("selectAll")->trigger();
    QCOMPARE(view.selectedMessageIDs().size(), 7u);
    // Filtering drops the selected rows that are now hidden, 7 down to 3, rather than keeping
    // invisible selections.
    view.setSearchText("invoice");
    QCOMPARE(view.selectedMessageIDs().size(), 3u); // cut down to what is still visible
    // toggleSelectAll clears when every visible row is already selected, and selects all visible
    // rows otherwise.
    view.toggleSelectAll();
    QCOMPARE(view.selectedMessageIDs().size(), 0u); // all visible were selected: select-all clears them
    view.toggleSelectAll();
    QCOMPARE(view.selectedMessageIDs().size(), 3u);

    // Unchecking row 0 through the model's check-state role removes one ID: 3 down to 2.
    view.listModel().setData(view.listModel().index(0), Qt::Unchecked, Qt::CheckStateRole);
    QCOMPARE(view.selectedMessageIDs().size(), 2u);
    view.chooseFolder("Inbox");
    QCOMPARE(view.selectedMessageIDs().size(), 0u); // choosing a folder empties the selection
}

void ArchiveViewTests::toolbarCommandsReachTheController()
{
    Window window;
    auto& [fixture, model, view] = window;
    // The baseline covers whatever scans the setup sync counted, so the check below measures only
    // the scan this test starts.
    int scans = fixture.server->scans;

    auto* sync = view.findChild<QAction*>("sync");
    // Each tooltip names the shortcut that does the same.
    QCOMPARE(sync->toolTip(), QString("Download new messages from every folder (F5)"));
    // The stop tip names no shortcut, and none of the shortcut cases below uses one for stop.
    QCOMPARE(view.findChild<QAction*>("stop")->toolTip(), QString("Stop the current mailbox sync"));
    QCOMPARE(view.findChild<QAction*>("accounts")->toolTip(),
        QString("Set up the source IMAP account and credentials (Ctrl+,)"));
    QCOMPARE(view.findChild<QAction*>("dashboard")->toolTip(), QString("View archive overview and statistics"));
    QCOMPARE(view.findChild<QAction*>("about")->toolTip(), QString("Learn about Velmora and get support"));
    QCOMPARE(view.findChild<QAction*>("delete")->toolTip(),
        QString("Create a snapshot, then move the selected message(s) and their .eml files to the Bin (Del)"));
    // The tips go only to toolTip, so hovering writes nothing to the status bar.
    QVERIFY(sync->statusTip().isEmpty()); // hovering leaves the status line alone

    // The request is recorded at once, and stop turns on before the scan has run. runUntilIdle
    // then runs the scan.
    sync->trigger();
    QVERIFY(model->syncRequested());
    QVERIFY(view.findChild<QAction*>("stop")->isEnabled());
    fixture.runUntilIdle();
    QCOMPARE(fixture.server->scans, scans + 1);
    // Once the sync has finished, stop is off again.
    QVERIFY(!view.findChild<QAction*>("stop")->isEnabled()); // the sync is over

    // While a scan runs, sync is off and stop is on; stop ends the scan.
    bool stopWasEnabled = false, syncWasEnabled = true;
    // The fake server calls this in the middle of a scan, so the lambda sees the actions as they
    // are during a sync. Triggering stop from inside must set the scan's stop token at once.
    fixture.server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token stop) {
        stopWasEnabled = view.findChild<QAction*>("stop")->isEnabled();
        syncWasEnabled = sync->isEnabled();
        view.findChild<QAction*>("stop")->trigger();
        QVERIFY(stop.stop_requested());
    };
    // The scan runs the lambda above when runUntilIdle drains the work.
    sync->trigger();
    fixture.runUntilIdle();
    QVERIFY(stopWasEnabled);
    QVERIFY(!syncWasEnabled);
    // After the stopped scan, both the request flag and the scanning flag are clear, and sync and
    // stop are back in their idle states.
    QVERIFY(!model->syncRequested());
    QVERIFY(!*model->isScanning);
    QVERIFY(sync->isEnabled());
    QVERIFY(!view.findChild<QAction*>("stop")->isEnabled());
}

void ArchiveViewTests::sheetCommandsOpenTheirSheetsAndTheDashboardOpensTheAnalysis()
{
    Window window;
    auto& view = window.view;
    // The view is shown before its sheets open, so their visibility can be checked.
    view.show();
    view.findChild<QAction*>("accounts")->trigger();
    QVERIFY(view.findChild<AccountsView*>()->isVisible());
    view.findChild<AccountsView*>()->close();
    view.findChild<QAction*>("about")->trigger();
    QVERIFY(view.findChild<AboutView*>()->isVisible());
    view.findChild<QAction*>("dashboard")->trigger();
    auto* dashboard = view.findChild<DashboardView*>();
    QVERIFY(dashboard->isVisible());

    // Emits the dashboard's signal directly, as its analysis button would.
    emit dashboard->analysisRequested();
    auto* analysis = view.findChild<ArchiveOverviewView*>();
    // The analysis opens as a top-level window that is still a child of the view, which is why
    // findChild reaches it.
    QVERIFY(analysis && analysis->isVisible() && analysis->isWindow());
    // A second request reuses the existing window rather than creating another one.
    view.showAnalysis();
    QCOMPARE(view.findChildren<ArchiveOverviewView*>().size(), 1); // asked again: the same window
}

void ArchiveViewTests::deleteAsksWithTheExactTextsAndDeletesOnlyWhenConfirmed()
{
    Window window;
    auto& [fixture, model, view] = window;

    // Every request is recorded, and answer decides what the handler returns. The test declines
    // first and accepts later.
    std::vector<ConfirmationRequest> asked;
    bool answer = false;
    setConfirmationHandler([&](const ConfirmationRequest& request) {
        asked.push_back(request);
        return answer;
    });
    auto* remove = view.findChild<QAction*>("delete");
    // With nothing selected, delete is disabled.
    QVERIFY(!remove->isEnabled());

    // Selects the three messages matching invoice across All Mail.
    view.setSearchText("invoice");
    view.toggleSelectAll();
    QVERIFY(remove->isEnabled());
    remove->trigger();
    // The title counts the selection. A single message gets "Move this message to the Bin?"
    // instead, as below.
    QCOMPARE(asked.back().title, std::string("3 messages to the Bin?"));
    // Outside a custom folder, the text speaks of every local folder copy of the selected emails.
    QCOMPARE(asked.back().text,
        std::string("An existing snapshot is kept unchanged, or one is created if none exists. All local folder copies of "
                "the selected emails will be moved to the Bin so they can be recovered. Server emails are unchanged."));
    fixture.runUntilIdle();
    // The handler returned false, so nothing is removed: still 7.
    QCOMPARE(model->messages->size(), 7u); // declined: nothing moves

    view.setSearchText("");
    view.chooseFolder("folder:Work/Projects");
    view.toggleSelectAll();
    remove->trigger();
    // Inside a custom folder, the text speaks of the folder's archived .eml files instead. The
    // answer is still false here.
    QCOMPARE(asked.back().text,
        std::string("An existing snapshot is kept unchanged, or one is created if none exists. The archived .eml files in "
                "this folder will be moved to the Bin so they can be recovered. Server emails are unchanged."));

    // Sent holds one message, so the single-message title is used, and this time the answer is
    // yes.
    view.chooseFolder("Sent");
    view.toggleSelectAll();
    answer = true;
    remove->trigger();
    QCOMPARE(asked.back().title, std::string("Move this message to the Bin?"));
    fixture.runUntilIdle();
    // 7 down to 6. The now-empty Sent folder lists nothing, and the removed ID leaves the
    // selection.
    QCOMPARE(model->messages->size(), 6u);
    QCOMPARE(view.listModel().rowCount(), 0);
    QVERIFY(view.selectedMessageIDs().empty());
}

void ArchiveViewTests::emptyStatesAndTheSetupHint()
{
    UiFixture fixture;
    // Until runUntilIdle, the archive is still being read in the background, so the loading state
    // shows first.
    auto model = fixture.start(false);
    ArchiveView view(model, fixture.chooser);
    view.show();
    QVERIFY(!view.isShowingList());
    QCOMPARE(view.emptyState().title(), QString("Loading archived mail…"));
    QCOMPARE(view.emptyState().description(), QString("Reading the local archive in the background"));
    // Once loading ends, the empty archive shows the no-mail state, with needsSetup true and the
    // setup hint visible.
    fixture.runUntilIdle();
    QVERIFY(!view.isShowingList());
    QCOMPARE(view.emptyState().title(), QString("No emails archived"));
    QCOMPARE(view.emptyState().description(), QString("Use Sync newer mail to download your mailbox."));
    QVERIFY(view.needsSetup());
    QVERIFY(view.findChild<QWidget*>("setupHint")->isVisible());
    velmora::testing::screenshot(view, "main-window-empty");

    // The checks follow without another runUntilIdle, so the view reacts to this sync as it
    // happens.
    fixture.syncMessages(mailbox);
    QVERIFY(!view.needsSetup());
    QVERIFY(!view.findChild<QWidget*>("setupHint")->isVisible());
    QVERIFY(view.isShowingList());
    auto* detail = view.findChild<MessageDetailView*>("messageDetail");
    // No message is open yet, so the reader shows its own placeholder.
    QCOMPARE(detail->findChild<EmptyState*>()->title(), QString("Select a message"));
}

void ArchiveViewTests::droppedFilesAreImported()
{
    UiFixture fixture;
    // A fresh archive with no messages, so the dropped file is the only one afterwards.
    auto model = fixture.start();
    ArchiveView view(model, fixture.chooser);
    auto file = fixture.folder / "dropped.eml";
    velmora::testing::writeFile(file, raw("Dropped in"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    // The drag carries a local file URL, and the view must accept it on enter.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QVERIFY(enter.isAccepted());
    // Sent straight to the view. runUntilIdle then completes the import in the background.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    fixture.runUntilIdle();
    QCOMPARE(model->messages->size(), 1u);
    QCOMPARE(view.listModel().rowCount(), 1);
    QCOMPARE(view.listModel().messageAt(0).subject, std::string("Dropped in"));
}

void ArchiveViewTests::readerShowsTheMessageAndSavesTwoAttachmentsNamedAlike()
{
    // The list order is not assumed, so the row below is found by subject.
    Window window({{"INBOX", twoAttachments()}, {"INBOX", raw("Plain")}});
    auto& [fixture, model, view] = window;
    auto* detail = view.findChild<MessageDetailView*>("messageDetail");

    // The row holding the attachments message, whichever of the two it is.
    int row = view.listModel().messageAt(0).subject == "Two reports" ? 0 : 1;
    // Setting the current index opens the message. Its body is read in the background and arrives
    // on runUntilIdle.
    view.findChild<QListView*>("messageList")->setCurrentIndex(view.listModel().index(row));
    fixture.runUntilIdle();
    QCOMPARE(view.selectedMessage()->subject, std::string("Two reports"));
    QCOMPARE(detail->findChild<QLabel*>("subject")->text(), QString("Two reports"));
    QCOMPARE(detail->findChild<QLabel*>("attachmentsTitle")->text(), QString("Attachments (2)"));
    QVERIFY(detail->reading().text.find("See the reports.") != std::string::npos);
    velmora::testing::screenshot(view, "message-reader");

    // The one queued folder answers the first save prompt. The second click below finds none
    // queued and is treated as cancelled.
    auto target = fixture.folder / "Saved";
    std::filesystem::create_directories(target);
    fixture.chooser->folders.push_back(target);
    detail->findChild<QPushButton*>("saveAttachments")->click();
    QCOMPARE(fixture.chooser->titles.back(), std::string("Choose a folder for attachments"));
    fixture.runUntilIdle(); // written in the background
    // The status names the target folder by its last path component.
    QCOMPARE(detail->findChild<QLabel*>("attachmentStatus")->text(), QString("Saved 2 attachments to Saved."));
    QCOMPARE(velmora::platform::readFile(target / "report.pdf"), std::string("first"));
    // The second attachment with the same name gets " (2)" before the extension instead of
    // overwriting the first.
    QCOMPARE(velmora::platform::readFile(target / "report (2).pdf"), std::string("second"));

    detail->findChild<QPushButton*>("saveAttachments")->click(); // cancelled: nothing happens
    fixture.runUntilIdle();
    QCOMPARE(detail->findChild<QLabel*>("attachmentStatus")->text(), QString("Saved 2 attachments to Saved."));

    // A message whose file is gone reads as empty: the no-body panel shows.
    auto plain = view.listModel().messageAt(1 - row);
    // emlPath is optional and set for archived messages. Removing the file makes the read come
    // back empty.
    std::filesystem::remove(*plain.emlPath);
    // openMessage takes a row index in the current list.
    view.openMessage(1 - row);
    fixture.runUntilIdle();
    QVERIFY(detail->reading().text.empty());
    QVERIFY(detail->findChild<EmptyState*>("noBody")->isVisibleTo(detail));
}

void ArchiveViewTests::shortcutsDriveTheSameCommandsAsTheButtons()
{
    Window window;
    auto& [fixture, model, view] = window;
    view.show();
    // Key shortcuts need an active window, so the test waits until the window system reports it.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto* list = view.findChild<QListView*>("messageList");
    auto* search = view.findChild<QLineEdit*>("search");
    // Every request is declined. Delete below asks but removes nothing, and Ctrl+A still counts
    // every message.
    std::vector<ConfirmationRequest> asked;
    setConfirmationHandler([&](const ConfirmationRequest& request) {
        asked.push_back(request);
        return false;
    });

    // Each case sends keys to a target widget and then checks the effect through happened.
    struct Case {
        const char* name;
        QKeySequence keys;
        QWidget* target;
        std::function<bool()> happened;
    };
    // The baseline for the F5 case, taken before any keys are sent.
    int scans = fixture.server->scans;
    // The cases run in order and share state. Ctrl+F leaves focus in the search, Space ticks the
    // one row that Delete then asks about, and Ctrl+A still finds all messages because the delete
    // was declined.
    const std::vector<Case> cases {
        {"F5 syncs", QKeySequence(Qt::Key_F5), &view, [&] { return fixture.server->scans == scans + 1; }},
        {"Ctrl+F goes to the search", QKeySequence(Qt::CTRL | Qt::Key_F), &view, [&] { return search->hasFocus(); }},
        {"Esc clears the search", QKeySequence(Qt::Key_Escape), search,
            [&] { return view.searchText().empty() && search->text().isEmpty(); }},
        {"Space ticks the current row", QKeySequence(Qt::Key_Space), list,
            [&] { return view.selectedMessageIDs().size() == 1; }},
        {"Delete asks first", QKeySequence(Qt::Key_Delete), list,
            [&] { return asked.size() == 1 && asked[0].title == "Move this message to the Bin?"; }},
        {"Ctrl+A ticks every row", QKeySequence(Qt::CTRL | Qt::Key_A), list,
            [&] { return view.selectedMessageIDs().size() == model->messages->size(); }},
        {"Ctrl+, opens the accounts", QKeySequence(Qt::CTRL | Qt::Key_Comma), &view,
            [&] { return view.findChild<AccountsView*>() && view.findChild<AccountsView*>()->isVisible(); }},
    };
    for (const Case& c : cases) {
        // Esc needs search text to clear.
        if (std::string(c.name) == "Esc clears the search")
            view.setSearchText("invoice");
        // Space needs the full list back, focus on the list and a current row to tick.
        if (std::string(c.name) == "Space ticks the current row") {
            view.setSearchText("");
            fixture.runUntilIdle();
            list->setFocus();
            list->setCurrentIndex(view.listModel().index(0));
        }
        // Reactivates the target's window before each sequence, since an earlier case may have
        // opened a sheet or moved focus.
        c.target->activateWindow();
        QTest::keySequence(c.target, c.keys);
        fixture.runUntilIdle();
        // Prints the case name on failure.
        QVERIFY2(c.happened(), c.name);
    }
}

void ArchiveViewTests::firstStartSyncOpensTheAccountsSheetAtTheMissingField()
{
    UiFixture fixture;
    // A fresh account with neither an address nor a password.
    auto model = fixture.start();
    ArchiveView view(model, fixture.chooser);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Without credentials, sync opens the accounts sheet instead of scanning. No scan runs, no
    // sync is requested, and stop stays off.
    view.findChild<QAction*>("sync")->trigger();
    fixture.runUntilIdle();
    auto* sheet = view.findChild<AccountsView*>();
    QVERIFY(sheet && sheet->isVisible());
    QCOMPARE(fixture.server->scans, 0);
    QVERIFY(!model->syncRequested());
    QVERIFY(!view.findChild<QAction*>("stop")->isEnabled());
    // QTRY_VERIFY retries because focus reaches the field only after the sheet has shown.
    QTRY_VERIFY(view.findChild<QLineEdit*>("accountEmailAddress")->hasFocus());
    sheet->close();

    // With an address but no password, the sheet opens at the password.
    MailAccount account = *model->sourceAccount;
    account.emailAddress = "me@example.org";
    model->updateSourceAccount(account);
    view.findChild<QAction*>("sync")->trigger();
    fixture.runUntilIdle();
    // The lookup is repeated inside the QTRY_VERIFY, so both finding the field and its focus are
    // retried.
    QTRY_VERIFY(view.findChild<QLineEdit*>("appPassword") && view.findChild<QLineEdit*>("appPassword")->hasFocus());
    QCOMPARE(fixture.server->scans, 0);
}

void ArchiveViewTests::theRetryCountsDownInTheMainWindow()
{
    Window window;
    auto& [fixture, model, view] = window;
    // Every scan fails with a timeout.
    fixture.server->onScan = [](const IMAPScanCallbacks&, bool, std::stop_token) {
        throw IMAPConnectionError::timeout();
    };
    view.findChild<QAction*>("sync")->trigger();
    fixture.runUntilIdle();
    // Builds the expected reason from a new error of the same kind.
    const QString reason = QString::fromStdString(IMAPConnectionError::timeout().description());
    auto* status = view.findChild<QLabel*>("connectionStatus");
    // The first retry is due in 5 s, and stop stays on while the sync waits.
    QCOMPARE(status->text(), "Sync paused — retrying in 5s (" + reason + ")");
    QVERIFY(view.findChild<QAction*>("stop")->isEnabled());
    // Moves the fixture scheduler 2 s ahead, bringing the countdown from 5 s to 3 s. The model's
    // text changes at once, while the label is checked with QTRY_COMPARE so the event loop can
    // update it.
    fixture.scheduler.advance(std::chrono::seconds(2));
    QCOMPARE(view.connectionStatusText(), "Sync paused — retrying in 3s (" + reason + ")");
    QTRY_COMPARE(status->text(), "Sync paused — retrying in 3s (" + reason + ")");

    // The next scan succeeds. 3 more seconds bring the clock to the 5 s retry, which completes the
    // sync.
    fixture.server->onScan = nullptr;
    fixture.scheduler.advance(std::chrono::seconds(3));
    fixture.runUntilIdle();
    QVERIFY(status->text().startsWith("Sync complete — "));
    QVERIFY(!view.findChild<QAction*>("stop")->isEnabled());
}

void ArchiveViewTests::syncProgressNamesTheFolderAndNeverGoesBackwards()
{
    UiFixture fixture;
    auto model = fixture.start();
    ArchiveView view(model, fixture.chooser);
    auto* bar = view.findChild<QProgressBar*>("progress");
    auto* text = view.findChild<QLabel*>("progressText");
    std::vector<double> fractions;
    QStringList texts;
    // Records the bar's fraction and text each time scan progress changes, but only during a scan
    // and once the bar has a range.
    model->scanProgress.observe([&](const std::optional<ScanProgress>&) {
        if (*model->isScanning && bar->maximum() > 0) {
            fractions.push_back(static_cast<double>(bar->value()) / bar->maximum());
            texts << text->text();
        }
    });
    // Three folders, INBOX, Re&AOc-us and Work, so the text counts to 3, starting from 1.
    fixture.syncMessages({{"INBOX", raw("One")}, {"INBOX", raw("Two")}, {"Re&AOc-us", raw("Three")},
        {"Work", raw("Four")}, {"Work", raw("Five")}});
    QVERIFY(!fractions.empty());
    // The recorded fractions never decrease.
    QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));
    // Prints every recorded text on failure.
    QVERIFY2(texts.first().startsWith("Folder 1 of 3 — INBOX"), qPrintable(texts.join(" / ")));
    // The second folder is named in its readable form.
    QVERIFY(texts.filter("Folder 2 of 3 — Reçus").size() > 0);
    // No text ever counts a folder as number 0.
    QVERIFY(texts.filter("Folder 0 of").isEmpty());
}

void ArchiveViewTests::windowSizeAndSplitterAreRemembered()
{
    UiFixture fixture;
    auto model = fixture.start();
    QList<int> sizes;
    QSize left;
    {
        ArchiveView view(model, fixture.chooser);
        view.show();
        view.resize(1000, 640);
        auto* splitter = view.findChild<QSplitter*>("mainSplitter");
        // Asks for three pane sizes. The splitter may adjust them, so the sizes it actually
        // applied are recorded instead.
        splitter->setSizes({150, 300, 400});
        // Lets the resize and splitter layout apply before they are read.
        QApplication::processEvents();
        sizes = splitter->sizes();
        left = view.size();
        view.close();
    }
    // Makes sure the size left behind differs from 1200 by 760, so the match below cannot come
    // from that size by chance.
    QVERIFY(left != QSize(1200, 760));
    // A new view over the same model and fixture must reopen at the recorded size and pane widths.
    ArchiveView again(model, fixture.chooser);
    again.show();
    QApplication::processEvents();
    QCOMPARE(again.size(), left);
    QCOMPARE(again.findChild<QSplitter*>("mainSplitter")->sizes(), sizes);
}

// Builds the test application and runs the slots. The moc include supplies the Q_OBJECT code for a
// class declared in a .cpp file.
QTEST_MAIN(ArchiveViewTests)
#include "ArchiveViewTests.moc"
