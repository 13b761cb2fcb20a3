/*
 * Qt Test cases for the accounts, dashboard and about sheets, each built over a fresh UiFixture
 * whose fake server, keychain, folder chooser and settings folder the tests read back. Helpers
 * find widgets by object name and drive them with simulated clicks and typing, so edits reach the
 * model the way a person's would. Confirmation prompts go through a replaceable handler, cleared
 * before every test by init, which tests set to record each request and return a chosen answer.
 * Work that commands start in the background completes only when runUntilIdle drains it, so every
 * check of an outcome follows that call.
 */
#include "UiFixture.h"

#include "model/SettingsDomain.h"
#include "ui/AboutView.h"
#include "ui/AccountsView.h"
#include "ui/Confirmation.h"
#include "ui/DashboardView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

using namespace velmora;
using namespace velmora::testing;

namespace {

// Clicks the named button with the mouse, so it emits clicked as a real click would.
void click(QWidget& parent, const char* button)
{
    QTest::mouseClick(child<QPushButton>(parent, button), Qt::LeftButton);
}

QString labelText(QWidget& parent, const char* name)
{
    return child<QLabel>(parent, name)->text();
}

// Clears the field first so the typed text replaces it rather than being appended.
void type(QWidget& parent, const char* field, const QString& text)
{
    auto* edit = child<QLineEdit>(parent, field);
    edit->clear();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return); // finishes the edit as leaving the field would
}

// A controller whose account can sign in: an address and a stored password.
std::shared_ptr<AppModel> startSignedIn(UiFixture& fixture)
{
    // Stores the password under the account's address in the fake keychain, then calls
    // refreshCredentialStatus so the model reports it as saved.
    auto model = fixture.start();
    auto account = *model->sourceAccount;
    account.emailAddress = "person@blueyonder.co.uk";
    model->updateSourceAccount(account);
    fixture.keychain->passwords[account.emailAddress] = "app-password";
    model->refreshCredentialStatus();
    return model;
}

// A keyring that refuses to store, as a locked one does.
struct RefusingKeyring : MemoryCredentialStore {
    // Every save throws, so the test sees how the sheet shows the error.
    void save(const std::string&, const std::string&) override { throw std::runtime_error("keyring is locked"); }
};

} // namespace

class SheetsTests : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test so an earlier handler cannot answer this test's prompts.
    void init() { ui::setConfirmationHandler({}); }

    void accountEditsAreSavedToTheSettings()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        type(view, "accountName", "Home mail");
        // The padded address is stored trimmed, as the expected account shows.
        type(view, "accountEmailAddress", " person@example.org ");
        type(view, "accountServer", "imap.example.org");
        auto* port = child<QSpinBox>(view, "accountPort");
        port->setValue(1993);
        // The view saves on editingFinished, which setValue does not emit, so the signal is raised
        // by hand.
        emit port->editingFinished();
        child<QCheckBox>(view, "accountUsesSSL")->setChecked(false);
        auto* limit = child<QSpinBox>(view, "accountDailyLimit");
        // The limit starts at its "No limit" value.
        QCOMPARE(limit->text(), QString("No limit"));
        limit->setValue(2500);
        emit limit->editingFinished();

        MailAccount expected {model->sourceAccount->id, "Home mail", "person@example.org", "imap.example.org",
            1993, false, {}, {}};
        // 2500 in the box is stored as 2500 × 1,000,000 = 2,500,000,000.
        expected.dailyDownloadLimit = 2'500'000'000;
        QCOMPARE(*model->sourceAccount, expected);
        QCOMPARE(model->accounts->size(), 1u);
        QCOMPARE(model->accounts->front(), expected);
        // A fresh store reading the settings file shows the edits reached disk, both as the source
        // account and in the account list.
        SettingsStore stored(
            std::make_shared<JSONFileSettingsDomain>(fixture.folder / "config" / "settings.json"), nullptr);
        QCOMPARE(stored.load(SettingsStore::sourceKey, MailAccount {}), expected);
        QCOMPARE(stored.loadAccounts({}), std::vector {expected});
    }

    void untickingAServerFolderExcludesItFromTheSync()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        // Setting the mailboxes rebuilds the list. Each folder starts ticked, and the raw name is
        // shown in readable form.
        model->mailboxes.set({"INBOX", "Re&AOc-us"});
        auto* list = child<QListWidget>(view, "mailboxList");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(1)->text(), QString("Reçus"));
        QCOMPARE(list->item(1)->checkState(), Qt::Checked);
        list->item(1)->setCheckState(Qt::Unchecked);
        // The exclusion stores the raw server name, not the shown text.
        QCOMPARE(model->sourceAccount->excludeFolders, std::vector<std::string> {"Re&AOc-us"});
        QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
        // Ticking the folder again removes it from the exclusions.
        list->item(1)->setCheckState(Qt::Checked);
        QVERIFY(model->sourceAccount->excludeFolders.empty());
    }

    void providerHelpShowsForItsProviderOnly()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        view.show();
        auto* help = child<QWidget>(view, "providerHelp");
        // The help appears for the provider's host typed in any case, or for an address at its
        // domain in any case, and hides for other hosts.
        type(view, "accountServer", "imap.example.org");
        QVERIFY(help->isHidden());
        type(view, "accountServer", "IMAP.virginmedia.com");
        QVERIFY(!help->isHidden());
        type(view, "accountServer", "imap.example.org");
        type(view, "accountEmailAddress", "someone@Blueyonder.co.uk");
        QVERIFY(!help->isHidden());
        QVERIFY(view.isVisible()); // Return finished the edits without closing the sheet
    }

    void savingThePasswordStoresItInTheKeyring()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        QCOMPARE(labelText(view, "credentialStatus"), QString("No saved password"));
        auto* visibility = child<QPushButton>(view, "passwordVisibility");
        QCOMPARE(visibility->text(), QString("Show app password"));
        click(view, "passwordVisibility");
        QCOMPARE(visibility->text(), QString("Hide app password"));
        QCOMPARE(child<QLineEdit>(view, "appPassword")->echoMode(), QLineEdit::Normal);

        child<QLineEdit>(view, "accountEmailAddress")->setText("person@blueyonder.co.uk");
        // Spaces and the line break are stripped before storing, so "abcd efgh\nijkl" is saved as
        // "abcdefghijkl". The field is then emptied.
        child<QLineEdit>(view, "appPassword")->setText("abcd efgh\nijkl");
        click(view, "savePassword");

        QCOMPARE(fixture.keychain->passwords.at("person@blueyonder.co.uk"), std::string("abcdefghijkl"));
        QCOMPARE(labelText(view, "credentialStatus"), QString("Password saved in keyring"));
        QCOMPARE(labelText(view, "lastActivity"), QString("Source credentials saved securely"));
        QVERIFY(child<QLineEdit>(view, "appPassword")->text().isEmpty());
    }

    void choosingAProviderOffersItsSignInInsteadOfThePassword()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        view.show();
        type(view, "accountEmailAddress", "person@example.org");
        auto* method = child<QComboBox>(view, "signInMethod");
        // Passes whether the field is hidden itself or only not shown.
        QVERIFY(child<QWidget>(view, "oauthClientID")->isHidden() || !child<QWidget>(view, "oauthClientID")->isVisible());
        // Choosing the provider entry sets the account's oauth provider and server and hides the
        // password field.
        method->setCurrentIndex(method->findData("microsoft"));
        QCOMPARE(model->sourceAccount->oauth->provider, std::string("microsoft"));
        QCOMPARE(model->sourceAccount->server, std::string("outlook.office365.com"));
        QVERIFY(!child<QLineEdit>(view, "appPassword")->isVisible());
        type(view, "oauthClientID", "app-id");
        QCOMPARE(model->sourceAccount->oauth->clientID, std::string("app-id"));
        // A preset provider supplies its own endpoint, so that field stays hidden.
        QVERIFY(!child<QWidget>(view, "oauthTokenEndpoint")->isVisible()); // a preset's own
        QCOMPARE(child<QPushButton>(view, "providerSignIn")->text(), QString("Sign in with Microsoft"));
        QVERIFY(child<QPushButton>(view, "providerSignInWithCode")->isVisible());
        QCOMPARE(labelText(view, "providerSignInStatus"), QString("Not signed in with Microsoft"));

        // What the sign-in asks of the person while it runs.
        model->isSigningInWithProvider.set(true);
        model->providerSignInPrompt.set(OAuthPrompt {"https://microsoft.com/devicelogin", "ABCD-EFGH"});
        QVERIFY(labelText(view, "providerSignInPrompt").contains("<b>ABCD-EFGH</b>"));
        QVERIFY(child<QPushButton>(view, "cancelProviderSignIn")->isVisible());
        QVERIFY(!child<QPushButton>(view, "providerSignIn")->isEnabled());
        model->isSigningInWithProvider.set(false);

        // A sign-in the provider refused is offered again.
        fixture.keychain->passwords["oauth2:person@example.org"] = "";
        model->refreshCredentialStatus();
        QCOMPARE(labelText(view, "providerSignInStatus"), QString("Sign in again with Microsoft"));
        QVERIFY(child<QPushButton>(view, "providerSignIn")->isDefault());

        SettingsStore stored(
            std::make_shared<JSONFileSettingsDomain>(fixture.folder / "config" / "settings.json"), nullptr);
        // The oauth settings reached the settings file as soon as they were edited.
        QCOMPARE(stored.load(SettingsStore::sourceKey, MailAccount {}).oauth, model->sourceAccount->oauth);
        // The entry with empty data removes oauth and brings the password field back.
        method->setCurrentIndex(method->findData(QString()));
        QVERIFY(!model->sourceAccount->oauth);
        QVERIFY(child<QLineEdit>(view, "appPassword")->isVisible());
    }

    void aKeyringFailureIsShownNotThrown()
    {
        UiFixture fixture;
        fixture.keychain = std::make_shared<RefusingKeyring>();
        auto model = fixture.start();
        ui::AccountsView view(model);
        child<QLineEdit>(view, "accountEmailAddress")->setText("person@example.org");
        child<QLineEdit>(view, "appPassword")->setText("secret");
        click(view, "savePassword");
        // The exception's message appears in the error label, and the status still reports no
        // saved password.
        QCOMPARE(labelText(view, "passwordError"), QString("keyring is locked"));
        QCOMPARE(labelText(view, "credentialStatus"), QString("No saved password"));
    }

    void connectionCommandsReachTheServer()
    {
        UiFixture fixture;
        auto model = startSignedIn(fixture);
        // Raw server names. The third one is listed in readable form.
        fixture.server->folders = {"INBOX", "Sent Items", "Re&AOc-us"};
        ui::AccountsView view(model);

        click(view, "testConnection");
        fixture.runUntilIdle();
        QCOMPARE(labelText(view, "connectionStatus"), QString("IMAP server reachable"));

        click(view, "signIn");
        fixture.runUntilIdle();
        QCOMPARE(labelText(view, "connectionStatus"), QString("Signed in — 3 folders found"));
        auto* folders = child<QListWidget>(view, "mailboxList");
        QCOMPARE(folders->count(), 3);
        QCOMPARE(folders->item(1)->text(), QString("Sent Items"));
        QCOMPARE(folders->item(2)->text(), QString("Reçus")); // as a person reads it
        // The sign-in used the password that startSignedIn stored in the keychain.
        QCOMPARE(fixture.server->lastPassword, std::string("app-password"));
        screenshot(view, "accounts-sheet");
    }

    // Each row names the sheet, the button and the download flag the scan should receive.
    void scanCommandsChooseTheMode_data()
    {
        QTest::addColumn<bool>("fromDashboard");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("downloadMessages");
        QTest::newRow("Scan all folders") << false << "scanAllFolders" << true;
        QTest::newRow("Index headers only") << true << "indexHeadersOnly" << false;
    }

    void scanCommandsChooseTheMode()
    {
        QFETCH(bool, fromDashboard);
        QFETCH(QString, button);
        QFETCH(bool, downloadMessages);
        UiFixture fixture;
        auto model = startSignedIn(fixture);
        std::optional<bool> mode;
        // Records the download flag the scan was given.
        fixture.server->onScan = [&](const IMAPScanCallbacks&, bool download, std::stop_token) { mode = download; };
        // Both sheets are QDialogs, so one pointer serves either.
        std::unique_ptr<QDialog> view;
        if (fromDashboard)
            view = std::make_unique<ui::DashboardView>(model);
        else
            view = std::make_unique<ui::AccountsView>(model);
        // The button's object name is passed as a Latin-1 C string.
        click(*view, button.toLatin1().constData());
        fixture.runUntilIdle();
        QCOMPARE(fixture.server->scans, 1);
        QCOMPARE(mode, std::optional(downloadMessages));
    }

    void accountsCanBeAddedAndSelected()
    {
        UiFixture fixture;
        auto model = fixture.start();
        const auto first = *model->sourceAccount;
        ui::AccountsView view(model);
        auto* list = child<QListWidget>(view, "accountList");
        QCOMPARE(list->count(), 1);

        click(view, "addAccount");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentRow(), 1);
        QCOMPARE(model->sourceAccount->name, std::string("New account"));
        // The new account is selected, named "New account" and given the gmailHost server.
        QCOMPARE(child<QLineEdit>(view, "accountServer")->text(), QString(AppModel::gmailHost));

        list->setCurrentRow(0);
        QCOMPARE(model->sourceAccount->id, first.id);
        QCOMPARE(child<QLineEdit>(view, "accountName")->text(), QString::fromStdString(first.name));
        // Selecting row 0 switches the source account back and reports the switch in the
        // connection status.
        QCOMPARE(labelText(view, "connectionStatus"), QString::fromStdString("Selected " + first.displayName()));
    }

    void archiveLocationCommands()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::AccountsView view(model);
        const auto chosen = fixture.folder / "usb" / "archive";
        // The chooser answers the first prompt with this queued folder.
        fixture.chooser->folders.push_back(chosen);
        click(view, "chooseArchiveLocation");
        QCOMPARE(*model->archiveBaseURL, chosen);
        QCOMPARE(labelText(view, "archiveLocation"), QString::fromStdString(chosen.string()));

        // Nothing is queued now, so this prompt counts as cancelled. Two prompts are recorded in
        // all.
        click(view, "importArchive"); // the chooser is cancelled
        QCOMPARE(fixture.chooser->titles.size(), 2u);
        QCOMPARE(labelText(view, "providerSettings"), QString("IMAP settings: imap.virginmedia.com · port 993 · SSL enabled"));
    }

    // Each row pairs the checkbox state with the title, text and outcome expected.
    void clearingAsksFirst_data()
    {
        QTest::addColumn<bool>("includingFiles");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("index only")
            << false << "Clear the database?"
            << "Creates a snapshot first, then removes all indexed messages, including deleted records. Local .eml "
               "files stay on disk but disappear from the list until imported or synced again. Server emails and "
               "account settings are preserved."
            << "Database cleared; local email files retained";
        QTest::newRow("with local files")
            << true << "Clear the database and local emails?"
            << "Creates a snapshot first, then removes all indexed messages, including deleted records, and moves the "
               "local messages folder to the Bin. Server emails and account settings are preserved."
            << "Archive cleared; local email files moved to the Bin";
    }

    void clearingAsksFirst()
    {
        QFETCH(bool, includingFiles);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        UiFixture fixture;
        auto model = fixture.start();
        fixture.importMessages({UiFixture::rawMessage("a@example.org", "Kept", "Mon, 1 Jan 2024 10:00:00 +0000")});
        QCOMPARE(model->messages->size(), 1u);
        ui::DashboardView view(model);
        child<QCheckBox>(view, "clearIncludesFiles")->setChecked(includingFiles);
        std::vector<ui::ConfirmationRequest> asked;
        bool answer = false;
        ui::setConfirmationHandler([&](const ui::ConfirmationRequest& request) {
            asked.push_back(request);
            return answer;
        });

        click(view, "clearArchive");
        fixture.runUntilIdle();
        // Declining still records exactly one request, marked destructive, and keeps the message.
        QCOMPARE(asked.size(), 1u);
        QCOMPARE(QString::fromStdString(asked[0].title), title);
        QCOMPARE(QString::fromStdString(asked[0].text), text);
        QVERIFY(asked[0].destructive);
        QCOMPARE(model->messages->size(), 1u); // declined: nothing happens

        // Confirmed: the archive empties, the outcome text shows, and a snapshot is made first.
        answer = true;
        click(view, "clearArchive");
        fixture.runUntilIdle();
        QVERIFY(model->messages->empty());
        QVERIFY(labelText(view, "lastActivity").startsWith(outcome));
        QVERIFY(labelText(view, "latestSnapshot").startsWith("snapshot-"));
    }

    void maintenanceCommandsReportTheirOutcome()
    {
        UiFixture fixture;
        auto model = fixture.start();
        fixture.importMessages({UiFixture::rawMessage("a@example.org", "One", "Mon, 1 Jan 2024 10:00:00 +0000")});
        ui::DashboardView view(model);
        QCOMPARE(labelText(view, "uniqueMessages"), QString("1"));
        QCOMPARE(labelText(view, "latestSnapshot"), QString("None yet"));

        // One message whose date is already right: 1 checked and 0 repaired.
        click(view, "repairDates");
        fixture.runUntilIdle();
        QCOMPARE(labelText(view, "lastActivity"), QString("Email dates are already correct"));
        QCOMPARE(labelText(view, "dateRepairText"), QString("Checked 1 of 1 · repaired 0"));

        click(view, "createSnapshot");
        fixture.runUntilIdle();
        QVERIFY(labelText(view, "lastActivity").startsWith("Snapshot created; snapshot: snapshot-"));
        // One saved snapshot, with details following in parentheses.
        QVERIFY(labelText(view, "savedSnapshots").startsWith("1 ("));

        // No folder is queued, so the move prompt is cancelled after recording its title.
        click(view, "moveArchive"); // the chooser is cancelled
        QCOMPARE(fixture.chooser->titles.back(), std::string("Choose a disk or folder for the archive"));
        screenshot(view, "dashboard");
    }

    void snapshotsAndAnalysisCommands()
    {
        UiFixture fixture;
        auto model = fixture.start();
        ui::DashboardView view(model);
        // QSignalSpy counts the emissions of analysisRequested.
        QSignalSpy analysis(&view, &ui::DashboardView::analysisRequested);

        click(view, "revealSnapshots");
        // Reveal passes the snapshots folder under the source account's archive root to the
        // fixture.
        QCOMPARE(fixture.revealed, std::vector {model->archiveRoot(*model->sourceAccount) / "snapshots"});
        QVERIFY(child<QLabel>(view, "snapshotFolder")->isHidden());

        click(view, "openAnalysis");
        QCOMPARE(analysis.count(), 1);
    }

    void aboutShowsVersionAndPlaces()
    {
        // Set before the view is built, since the view shows it.
        QCoreApplication::setApplicationVersion("0.1.0");
        UiFixture fixture; // points the data folder at a temporary one
        ui::AboutView view;
        QCOMPARE(labelText(view, "applicationVersion"), QString("Version 0.1.0"));
        // The archive folder shown lies under the fixture's temporary data folder.
        QCOMPARE(labelText(view, "archiveFolder"), QString::fromStdString((fixture.folder / "data" / "velmora").string()));
        screenshot(view, "about");
    }
};

// The moc include supplies the Q_OBJECT code for this .cpp file's class.
QTEST_MAIN(SheetsTests)
#include "SheetsTests.moc"
