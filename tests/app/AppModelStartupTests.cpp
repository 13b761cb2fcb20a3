/*
 * Tests what the app model does at start-up and in account setup: the account and archive location
 * a first start opens, how an absent chosen location is reported, when an older index is upgraded,
 * and how account selection, password saving, connection tests and sign-in report their outcome.
 * Each test fills settings and the fake keychain before start(), then reads the model's observable
 * fields; background work completes only when scheduler.runUntilIdle runs.
 */
#include "app/AppModelFixture.h"
#include "archive/SQLiteProbe.h"
#include "imap/IMAPConnectionError.h"
#include "platform/FileSystem.h"

using namespace velmora;
using velmora::testing::AppModelTest;

TEST_F(AppModelTest, FirstStartUsesThePresetAccountAndDefaultLocation)
{
    // With nothing saved, a preset account on port 993 with SSL is used, and its archive root is
    // under the support folder, keyed by the account id.
    auto model = start();
    const MailAccount& account = *model->sourceAccount;
    EXPECT_EQ(account.name, "Blueyonder");
    EXPECT_EQ(account.server, "imap.virginmedia.com");
    EXPECT_EQ(account.port, 993);
    EXPECT_TRUE(account.usesSSL);
    EXPECT_EQ(*model->accounts, std::vector<MailAccount> {account});
    EXPECT_EQ(model->selectedAccountID.get(), account.id);
    EXPECT_EQ(model->archiveStore().storageRoot(), folder / "support" / "velmora" / "accounts" / account.id.text());
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::notStarted());
    EXPECT_EQ(*model->lastActivity, "Ready to get started");
    EXPECT_EQ(model->connectionStatus->text, "Not tested");
    EXPECT_EQ(model->sourceCredentialStatus->text, "No saved password");
    EXPECT_FALSE(*model->isLoadingArchive);
    // The archive root is only computed; no folder is made.
    EXPECT_FALSE(platform::pathExists(folder / "support")) << "a first start creates nothing";
}

// A chosen location that has gone (an unplugged drive) is reported, and the
// desktop's sync neither starts nor re-creates it on whatever is mounted there.
TEST_F(AppModelTest, AnAbsentChosenLocationIsReportedAndNeverCreated)
{
    MailAccount source {UUID::random(), "Work", "me@example.org", "imap.example.org", 993, true, {}, {}};
    settings().saveAccount(source, SettingsStore::sourceKey);
    // The location is saved but never created, so start() finds it absent.
    settings().saveArchiveLocation(folder / "drive");
    keychain->passwords["me@example.org"] = "secret";
    auto model = start();
    const std::string problem
        = "The archive location " + (folder / "drive").string() + " is not available. Reconnect its drive or choose another location.";
    EXPECT_EQ(model->archiveLocationProblem(), problem);
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::failed(problem));
    // The sync is refused: the problem text becomes the connection status, no scan runs, and the
    // folder is still not created.
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, problem);
    EXPECT_FALSE(*model->isScanning);
    EXPECT_FALSE(platform::pathExists(folder / "drive"));
}

// An index an earlier release wrote is rewritten by the first load's worker,
// not while the controller is made on the main thread (a million rows take
// seconds, and the window would not show meanwhile); the activity says why
// the list is slow to come.
TEST_F(AppModelTest, AnEarlierReleasesIndexIsUpgradedByTheFirstLoadNotAtStartUp)
{
    MailAccount source {UUID::random(), "Work", "me@example.org", "imap.example.org", 993, true, {}, {}};
    settings().saveAccount(source, SettingsStore::sourceKey);
    keychain->passwords["me@example.org"] = "secret";
    platform::Path index;
    {
        auto model = start();
        server->onScan = deliver(2);
        model->startFullScan(true);
        scheduler.runUntilIdle();
        ASSERT_EQ(model->messages->size(), 2u);
        index = model->archiveRoot(source) / "archive.sqlite";
    }
    {
        velmora::testing::SQLiteProbe probe(index);
        // Dropping the unique index and setting user_version to 5 gives the file the layout of an
        // older release.
        probe.execute("DROP INDEX messages_unique");
        probe.execute("PRAGMA user_version = 5");
    }
    auto model = start(false);
    // Still 5 right after start(), so construction did not upgrade it.
    EXPECT_EQ(velmora::testing::SQLiteProbe(index).value("PRAGMA user_version"), "5");
    EXPECT_EQ(*model->lastActivity,
        "Updating the archive's index to this version's layout; this happens once and takes a while for a large "
        "archive…");
    scheduler.runUntilIdle();
    // The worker's upgrade sets version 6 and keeps both rows.
    EXPECT_EQ(velmora::testing::SQLiteProbe(index).value("PRAGMA user_version"), "6");
    EXPECT_EQ(model->messages->size(), 2u);
}

TEST_F(AppModelTest, StoredSourceAccountMissingFromTheListIsInsertedFirst)
{
    MailAccount source {UUID::random(), "Work", "me@example.org", "imap.example.org", 993, true, {}, {}};
    MailAccount other {UUID::random(), "Other", "other@example.org", "imap.example.org", 993, true, {}, {}};
    settings().saveAccount(source, SettingsStore::sourceKey);
    settings().saveAccounts({other});
    keychain->passwords["me@example.org"] = "secret";
    // The source account missing from the saved list is put at its front; the keychain entry gives
    // the saved-password status.
    auto model = start();
    EXPECT_EQ(*model->sourceAccount, source);
    EXPECT_EQ(*model->accounts, (std::vector<MailAccount> {source, other}));
    EXPECT_EQ(model->sourceCredentialStatus->text, "Password saved in keyring");
}

TEST_F(AppModelTest, SelectingTheOpenAccountChangesNothingAndBusyFlagsBlockSelection)
{
    auto model = start();
    int notifications = 0;
    // Counting notifications shows that reselecting the open account publishes no status change.
    model->connectionStatus.observe([&](const ConnectionStatus&) { ++notifications; });
    model->selectAccount(*model->sourceAccount);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(model->connectionStatus->text, "Not tested");

    keychain->passwords["me@example.org"] = "pw";
    MailAccount account = *model->sourceAccount;
    account.emailAddress = "me@example.org";
    model->updateSourceAccount(account);
    // Runs during the sync, so addAccount grows the list to two while the selection stays on the
    // syncing account.
    server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token) {
        // While the sync runs: an added account is kept but not selected.
        auto before = model->sourceAccount->id;
        model->addAccount();
        EXPECT_EQ(model->accounts->size(), 2u);
        EXPECT_EQ(model->sourceAccount->id, before);
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(server->scans, 1);

    MailAccount other {UUID::random(), "Other", "o@example.org", "imap.example.org", 993, true, {}, {}};
    // Once idle, selecting another account switches to it and writes manifest.json in its archive
    // root.
    model->selectAccount(other);
    EXPECT_EQ(*model->sourceAccount, other);
    EXPECT_EQ(model->connectionStatus->text, "Selected Other");
    EXPECT_TRUE(platform::pathExists(model->archiveRoot(other) / "manifest.json"));
}

TEST_F(AppModelTest, SavedPasswordLosesEveryWhiteSpaceAndBlankPasswordsAreIgnored)
{
    auto model = start();
    MailAccount account = *model->sourceAccount;
    account.emailAddress = "me@example.org";
    model->updateSourceAccount(account);
    // A password of only white space stores nothing and leaves the activity unchanged.
    model->saveSourcePassword(" \t\n ");
    EXPECT_TRUE(keychain->passwords.empty());
    EXPECT_EQ(*model->lastActivity, "Ready to get started");
    // Every white space is removed: "abcd efgh\nijkl mnop " is stored as "abcdefghijklmnop".
    model->saveSourcePassword("abcd efgh\nijkl mnop ");
    EXPECT_EQ(keychain->passwords["me@example.org"], "abcdefghijklmnop");
    EXPECT_EQ(model->sourceCredentialStatus->text, "Password saved in keyring");
    EXPECT_EQ(*model->lastActivity, "Source credentials saved securely");
}

TEST_F(AppModelTest, ConnectionTestAndSignInReportTheirOutcome)
{
    auto model = start();
    MailAccount account = *model->sourceAccount;
    account.server = "";
    model->updateSourceAccount(account);
    // An empty server with an injected invalidServer failure; the error's message becomes the
    // status once the worker runs.
    server->checkFailure = std::make_exception_ptr(IMAPConnectionError::invalidServer());
    model->testSourceConnection();
    // "Testing…" is shown at once, before the scheduler runs the check.
    EXPECT_EQ(model->connectionStatus->text, "Testing…");
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "The IMAP server address is invalid.");

    // These checks run without the scheduler: an address is required first, then a password, and
    // an empty stored password counts as missing.
    model->authenticateAndListMailboxes();
    EXPECT_EQ(model->connectionStatus->text, "Enter a source email address first");
    account.emailAddress = "me@example.org";
    model->updateSourceAccount(account);
    keychain->passwords["me@example.org"] = "";
    model->authenticateAndListMailboxes();
    EXPECT_EQ(model->connectionStatus->text, "Save the source app password first");

    keychain->passwords["me@example.org"] = "pw";
    server->folders = {"INBOX", "Sent"};
    model->authenticateAndListMailboxes();
    scheduler.runUntilIdle();
    // The status counts the listed folders, two here.
    EXPECT_EQ(model->connectionStatus->text, "Signed in — 2 folders found");
    EXPECT_EQ(*model->mailboxes, (std::vector<std::string> {"INBOX", "Sent"}));
    EXPECT_EQ(*model->lastActivity, "Mailbox folders loaded");
}
