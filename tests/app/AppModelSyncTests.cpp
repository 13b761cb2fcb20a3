/*
 * Drives AppModel's sync path against the fixture's fake IMAP server and hand-driven scheduler.
 * Each test scripts server->onScan to report or throw, starts a full scan, then runs or advances
 * the scheduler. It then checks the status text, outcomes, archive contents and pending timers the
 * model publishes. Time moves only when a test calls advance, so retry deadlines can be checked to
 * the millisecond. The cases cover repeat and header-only syncs, skips, re-created folders,
 * credentials, retries, server and daily limits, sleep and wake, cancellation, the writer lock,
 * batched merging and stale analyses.
 */
#include "app/AppModelFixture.h"
#include "archive/SQLiteProbe.h"
#include "support/app/FakeScan.h"
#include "imap/IMAPConnectionError.h"
#include "app/ArchiveWriterLock.h"
#include "platform/FileSystem.h"

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::AppModelTest;

namespace {

class SyncTest : public AppModelTest {
protected:
    // Saves one source account with an address and puts its password in the fake keychain under
    // that address before start(), so the model comes up able to sync; tests of the credential
    // prompts call start() directly instead.
    std::shared_ptr<AppModel> startWithAccount()
    {
        MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};
        settings().saveAccount(account, SettingsStore::sourceKey);
        keychain->passwords["me@example.org"] = "app password";
        return start();
    }
};

} // namespace

TEST_F(SyncTest, FirstSyncDownloadsEverythingAndSecondFindsItArchived)
{
    auto model = startWithAccount();
    // deliver(3) scripts a scan reporting three messages; the same script stays in place for the
    // second run, so every message is then already on disk.
    server->onScan = deliver(3);
    model->startFullScan(true);
    // startFullScan sets this status synchronously, before any queued work runs; runUntilIdle then
    // carries the scan and everything it posts back to the end.
    EXPECT_EQ(model->connectionStatus->text, "Starting sync…");
    scheduler.runUntilIdle();
    EXPECT_EQ(server->lastPassword, "app password");
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 3 new, 0 already archived");
    EXPECT_EQ(*model->lastActivity, "New mailbox messages downloaded locally");
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::ready(3));
    EXPECT_EQ(model->messages->size(), 3u);
    EXPECT_EQ(*model->mailboxes, std::vector<std::string> {"INBOX"});
    EXPECT_FALSE(*model->isScanning);
    EXPECT_FALSE(model->syncRequested());
    EXPECT_EQ(model->scanProgress.get()->currentFolder, "Complete");

    // A second identical scan stores nothing: all three files exist, so the summary counts them as
    // already archived and the activity line changes accordingly.
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 0 new, 3 already archived");
    EXPECT_EQ(*model->lastActivity, "Archive already up to date");

    // A file deleted behind the archive's back is fetched again.
    platform::removeItem(*(*model->messages)[0].emlPath);
    // Only the message whose file was removed is fetched again, giving 1 new and 2 archived, and
    // the list keeps three entries rather than gaining a duplicate row.
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 1 new, 2 already archived");
    EXPECT_EQ(model->messages->size(), 3u);
}

TEST_F(SyncTest, HeaderOnlySyncIndexesHeadersOnceEach)
{
    auto model = startWithAccount();
    server->onScan = deliver(4);
    // false asks for headers only, so nothing is downloaded as new; all four records indexed from
    // headers count as already archived.
    model->startFullScan(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 0 new, 4 already archived");
    EXPECT_EQ(*model->lastActivity, "Archive already up to date");
    EXPECT_EQ(model->messages->size(), 4u) << "records merged during the sync are not listed twice";
}

TEST_F(SyncTest, SkippedMessagesAreCountedListedAndLeaveTheFolderToBeWalkedAgain)
{
    auto model = startWithAccount();
    // Scripted scan: lists INBOX, selects it, reports UID 1 as skipped with a reason, delivers UID
    // 2 normally, then sends one progress update.
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool, std::stop_token) {
        callbacks.folderSink({ArchiveFolder {"INBOX", "/", true}});
        callbacks.beginFolder("INBOX", IMAPSelectedFolder {2, 5, 3});
        callbacks.skipSink({"INBOX", 1, "Message is too large to archive safely (104857601 bytes)."});
        callbacks.messageSink(message(2, "INBOX", "Fine"));
        callbacks.progress({0, 1, "INBOX", 2, 2, 1, 0, 1});
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // A single skip turns the summary into "Sync incomplete" with a skipped count, even though UID
    // 2 was stored.
    EXPECT_EQ(model->connectionStatus->text, "Sync incomplete — 1 new, 0 already archived, 1 skipped");
    const std::vector<SkippedSyncItem> skipped {{"INBOX", 1, "Message is too large to archive safely (104857601 bytes)."}};
    EXPECT_EQ(*model->lastSyncSkipped, skipped);
    EXPECT_EQ(model->archiveStore().database()->folderSyncState("INBOX", SyncMode::download), std::nullopt)
        << "progress stops below the skipped message, so the next sync asks for it again";

    // The follow-up run delivers two messages: the one skipped before is new, the other was stored
    // in the first run, and the earlier skipped list is cleared.
    server->onScan = deliver(2);
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 1 new, 1 already archived");
    EXPECT_TRUE(model->lastSyncSkipped->empty());
}

TEST_F(SyncTest, ARecreatedFolderIsReportedAndReviewMarksStayWithTheEarlierMessages)
{
    auto model = startWithAccount();
    server->onScan = deliver(2);
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // The record ID is computed from the folder name and UID joined with \x1F; this one is the
    // first-generation INBOX message with UID 1.
    UUID first = ArchiveDatabase::messageID("INBOX\x1F" "1");
    model->setMessagesMarked({first}, true);

    // The next scan reports INBOX with a single message that reuses UID 1 under a new subject; the
    // model treats the folder as re-created, as the activity line checked below shows.
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool download, std::stop_token) {
        velmora::testing::fakeScan(callbacks, download, {message(1, "INBOX", "Another first")}, 2);
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 1 new, 0 already archived");
    EXPECT_EQ(*model->lastActivity, "INBOX was re-created on the server; its 2 earlier messages are kept");
    // Three rows: the two earlier messages stay beside the new one instead of being replaced by
    // it.
    ASSERT_EQ(model->messages->size(), 3u);
    ASSERT_EQ(model->reviewState->markedForDeletion.size(), 1u);
    UUID marked = *model->reviewState->markedForDeletion.begin();
    EXPECT_NE(marked, first) << "the mark did not move to the new message with the reused UID";
    // Look the marked ID up in the list and require it to be the earlier record, the one whose
    // subject is "Message 1".
    bool found = false;
    for (const ArchivedMessage& listed : **model->messages)
        found |= listed.id == marked && listed.subject == "Message 1";
    EXPECT_TRUE(found);
}

TEST_F(SyncTest, MissingAddressOrPasswordStopsWithAPrompt)
{
    // No account is saved first, so the source account has no address and the keychain holds no
    // password.
    auto model = start();
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Enter a source email address first");
    MailAccount account = *model->sourceAccount;
    account.emailAddress = "me@example.org";
    // Supplying the address moves the check on to the password; neither refusal reaches the
    // server, so its scan count stays at zero.
    model->updateSourceAccount(account);
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(model->connectionStatus->text, "Save the source app password first");
    EXPECT_EQ(server->scans, 0);
}

TEST_F(SyncTest, TransientFailuresRetryAfterGrowingDelays)
{
    auto model = startWithAccount();
    // Every scan throws a timeout, which the model treats as transient and schedules a retry for.
    server->onScan = [](const IMAPScanCallbacks&, bool, std::stop_token) { throw IMAPConnectionError::timeout(); };
    // Each retry is told as an outcome with its reason and delay, after the status line.
    std::vector<std::pair<std::string, std::int64_t>> retries;
    // The observer sees every published outcome; only those carrying retryIn are recorded, and by
    // then the status must already be in the retrying state.
    auto observer = model->lastOutcome.observe([&](const std::optional<OperationOutcome>& outcome) {
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->operation, Operation::sync);
        if (outcome->retryIn) {
            EXPECT_EQ(outcome->kind, OutcomeKind::failed);
            EXPECT_EQ(model->connectionStatus->state, ConnectionState::retrying);
            retries.emplace_back(outcome->text, outcome->retryIn->count());
        }
    });
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // Delays grow 5, 15, 30 and 60 seconds, then stay at 120. One millisecond short of each delay
    // no scan has run, and the final millisecond fires exactly one.
    for (int delay : {5, 15, 30, 60, 120, 120}) {
        EXPECT_EQ(model->connectionStatus->text, "Sync paused — retrying in " + std::to_string(delay) + "s");
        EXPECT_EQ(*model->archiveStatus, ArchiveStatus::running());
        int scans = server->scans;
        scheduler.advance(std::chrono::seconds(delay) - 1ms);
        EXPECT_EQ(server->scans, scans) << "fired early";
        scheduler.advance(1ms);
        EXPECT_EQ(server->scans, scans + 1);
    }
    EXPECT_EQ(*model->lastActivity, IMAPConnectionError::timeout().description());
    const std::string reason = IMAPConnectionError::timeout().description();
    // Seven retries for six loop turns: the first failure schedules the 5 s wait, and each of the
    // six retried scans fails again and schedules the next one.
    EXPECT_EQ(retries, (std::vector<std::pair<std::string, std::int64_t>> {{reason, 5}, {reason, 15}, {reason, 30},
                           {reason, 60}, {reason, 120}, {reason, 120}, {reason, 120}}));

    // The pending 120 s retry now succeeds; a successful sync resets the retry attempt counter to
    // zero.
    server->onScan = deliver(1);
    scheduler.advance(120s);
    model->lastOutcome.stopObserving(observer);
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 1 new, 0 already archived");
    EXPECT_EQ(model->connectionStatus->state, ConnectionState::complete);
    EXPECT_TRUE((*model->lastOutcome)->succeeded());
    EXPECT_EQ((*model->lastOutcome)->count, 1);
    EXPECT_EQ(model->retryAttempt(), 0);
}

// A server that limits the account is not asked again soon: the sync waits
// for the limit to pass, says until when, and then goes on where it stopped.
TEST_F(SyncTest, AServerLimitPausesUntilItCanBeExpectedToPassAndTheSyncGoesOn)
{
    // One server reply, the reason text the model must publish for it, and how long it waits
    // before asking again.
    struct Limit {
        std::string reply;
        std::string reason;
        std::chrono::seconds pause;
    };
    const std::vector<Limit> limits = {
        {"A0009 NO [ALERT] Account exceeded command or bandwidth limits. (Failure)",
            "Gmail limits how much mail can be downloaded per day", 1h},
        {"A0009 NO [LIMIT] Slow down",
            "The IMAP server limits how much this account may download: A0009 NO [LIMIT] Slow down", 15min},
        {"* BYE [UNAVAILABLE] Try later", "The IMAP server is unavailable for now: * BYE [UNAVAILABLE] Try later", 5min},
        {"A0009 NO [INUSE] Locked", "Another program is using the mailbox: A0009 NO [INUSE] Locked", 5min},
    };
    auto model = startWithAccount();
    // Running total of messages the server has handed over; each round's scan delivers two more
    // than the previous round did.
    int stored = 0;
    for (const Limit& limit : limits) {
        SCOPED_TRACE(limit.reply);
        // Two more messages each run, then the limit.
        stored += 2;
        // stored is captured by value so each round's scan keeps that round's count, then throws
        // the round's limit reply after delivering.
        server->onScan = [&, stored](const IMAPScanCallbacks& callbacks, bool download, std::stop_token stop) {
            deliver(stored)(callbacks, download, stop);
            throw IMAPConnectionError::serverRejected(limit.reply);
        };
        const int scans = server->scans;
        // The first round starts the sync; later rounds reach the pending retry by advancing the
        // one second left over from the previous pause.
        if (stored == 2)
            model->startFullScan(true);
        else
            scheduler.advance(1s); // the last second of the pause before
        scheduler.runUntilIdle();
        ASSERT_EQ(server->scans, scans + 1);
        const OperationOutcome& paused = **model->lastOutcome;
        EXPECT_EQ(paused.text, limit.reason);
        // The wait equals the limit's own pause, and retryAttempt stays 0, unlike the growing
        // delays used for timeouts.
        EXPECT_EQ(paused.retryIn, limit.pause);
        ASSERT_TRUE(paused.limitLiftsAt);
        EXPECT_EQ(model->connectionStatus->text, limit.reason + "; resuming at " + *paused.limitLiftsAt);
        EXPECT_EQ(model->connectionStatus->state, ConnectionState::retrying);
        EXPECT_EQ(model->retryAttempt(), 0) << "no growing retries against a limit";
        EXPECT_EQ(model->archiveStore().load().size(), static_cast<std::size_t>(stored)) << "what came is kept";
        // Stop one second before the pause ends; no scan may have run yet, and the next round
        // supplies that final second.
        scheduler.advance(limit.pause - 1s);
        EXPECT_EQ(server->scans, scans + 1) << "asked again before the limit could pass";
    }
    // After four rounds stored is 8, so the final scan of nine messages finds one new and eight
    // already archived.
    server->onScan = deliver(9);
    scheduler.advance(1s);
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 1 new, 8 already archived");
}

// The account's own limit works like a server's: the sync stops before the
// message that would go beyond it and goes on the next day.
TEST_F(SyncTest, ADailyDownloadLimitStopsTheSyncUntilTheNextDay)
{
    MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};
    // Size of one delivered message; the limit below is two and a half of these, so two messages
    // fit and a third would cross it.
    const auto size = static_cast<std::int64_t>(message(1, "INBOX", "Message 1").data.size());
    account.dailyDownloadLimit = 2 * size + size / 2;
    settings().saveAccount(account, SettingsStore::sourceKey);
    keychain->passwords["me@example.org"] = "app password";
    auto model = start();
    server->onScan = deliver(5);
    // runOnce cancels the pending limit retry so each call starts a fresh scan immediately, then
    // returns how many messages the archive holds.
    auto runOnce = [&] {
        model->cancelFullScan();
        model->startFullScan(true);
        scheduler.runUntilIdle();
        return model->archiveStore().load().size();
    };
    EXPECT_EQ(runOnce(), 2u);
    const OperationOutcome& paused = **model->lastOutcome;
    EXPECT_TRUE(paused.text.starts_with("The daily download limit of ")) << paused.text;
    EXPECT_TRUE(paused.text.ends_with(" for this account is reached")) << paused.text;
    ASSERT_TRUE(paused.limitLiftsAt && paused.retryIn);
    // The wait runs to the next day, so it is bounded by 25 hours.
    EXPECT_LE(*paused.retryIn, std::chrono::hours(25));
    EXPECT_EQ(runOnce(), 2u) << "what was downloaded today counts in the next run";
    // Moves every recorded download day into the past, so nothing counts against today and the
    // next run fits two more messages.
    velmora::testing::SQLiteProbe(model->archiveStore().storageRoot() / "archive.sqlite")
        .execute("UPDATE download_days SET day = '2000-01-01'");
    EXPECT_EQ(runOnce(), 4u) << "a new day";
}

TEST_F(SyncTest, LoginRefusalIsNotRetried)
{
    auto model = startWithAccount();
    server->onScan = [](const IMAPScanCallbacks&, bool, std::stop_token) {
        throw IMAPConnectionError::authenticationFailed("A0001 NO [AUTHENTICATIONFAILED] Invalid credentials");
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    auto text = IMAPConnectionError::authenticationFailed("A0001 NO [AUTHENTICATIONFAILED] Invalid credentials")
                    .description();
    EXPECT_EQ(model->connectionStatus->text, text);
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::failed(text));
    ASSERT_TRUE(model->lastOutcome->has_value());
    EXPECT_EQ((*model->lastOutcome)->kind, OutcomeKind::failed);
    EXPECT_TRUE((*model->lastOutcome)->authenticationRejected);
    // A refused login leaves no retry timer and drops the sync request, unlike the transient
    // failures above.
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_FALSE(model->syncRequested());
}

TEST_F(SyncTest, CancelDuringARetryWaitStopsTheTimer)
{
    auto model = startWithAccount();
    server->onScan = [](const IMAPScanCallbacks&, bool, std::stop_token) {
        throw IMAPConnectionError::connectionClosed();
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // A closed connection leaves a retry pending; cancelling must stop its timer, so ten minutes
    // later the server has still been asked only once.
    ASSERT_TRUE(model->hasPendingRetry());
    model->cancelFullScan();
    scheduler.advance(10min);
    EXPECT_EQ(server->scans, 1);
    EXPECT_EQ(model->connectionStatus->text, "Scan cancelled");
    EXPECT_EQ(*model->lastActivity, "Full mailbox scan cancelled");
}

TEST_F(SyncTest, SleepDuringARetryWaitThenWakeResumesAfterThreeSeconds)
{
    auto model = startWithAccount();
    server->onScan = [](const IMAPScanCallbacks&, bool, std::stop_token) { throw IMAPConnectionError::timeout(); };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // Sleep during a retry wait replaces the retry status with the sleep notice and cancels the
    // pending timer.
    model->handleSystemSleep();
    EXPECT_EQ(model->connectionStatus->text, "Sync paused — computer is going to sleep");
    EXPECT_EQ(*model->lastActivity, "Sync will resume when the computer wakes");
    scheduler.advance(1h);
    EXPECT_EQ(server->scans, 1) << "the retry timer was cancelled by sleep";

    server->onScan = deliver(2);
    // Wake schedules a fresh retry 3 seconds out in place of the timeout retry that sleep
    // cancelled.
    model->handleSystemWake();
    EXPECT_EQ(model->connectionStatus->text, "Sync paused — retrying in 3s");
    EXPECT_EQ(*model->lastActivity, "Computer woke up");
    scheduler.advance(3s);
    EXPECT_EQ(server->scans, 2);
    EXPECT_EQ(model->connectionStatus->text, "Sync complete — 2 new, 0 already archived");
}

TEST_F(SyncTest, SleepCancelsARunningScanAndKeepsTheRequest)
{
    auto model = startWithAccount();
    // handleSystemSleep runs inside the scan, as if it arrived while the scan waited on the
    // network; it must request stop on the scan's token, after which the scan fails.
    server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token stop) {
        model->handleSystemSleep(); // arrives while the scan waits on the network
        EXPECT_TRUE(stop.stop_requested());
        throw IMAPConnectionError::connectionClosed();
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // The request survives so wake can resume it, and no retry timer is set because sleep, not the
    // failure, ended the scan.
    EXPECT_TRUE(model->syncRequested());
    EXPECT_FALSE(*model->isScanning);
    EXPECT_EQ(model->connectionStatus->text, "Sync paused — computer is going to sleep");
    EXPECT_FALSE(model->hasPendingRetry());
}

TEST_F(SyncTest, SecondStartWhileScanningOnlyChangesTheStatus)
{
    auto model = startWithAccount();
    server->onScan = [&](const IMAPScanCallbacks& callbacks, bool, std::stop_token) {
        callbacks.folderSink({ArchiveFolder {"INBOX", "/", true}});
    };
    model->startFullScan(true);
    // Run only the main-thread start: the scan is now in the background queue.
    auto before = server->scans;
    scheduler.runUntilIdle();
    EXPECT_EQ(server->scans, before + 1);

    // The second scan calls startFullScan from inside the running scan; that call must only change
    // the status, so the server sees one more scan, not two.
    server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token) {
        model->startFullScan(true);
        EXPECT_EQ(model->connectionStatus->text, "A sync is already in progress");
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(server->scans, before + 2);
}

TEST_F(SyncTest, NewRecordsAreMergedInBatches)
{
    auto model = startWithAccount();
    std::vector<std::size_t> listed;
    // Record every list size the model publishes so the merge points can be counted.
    model->messages.observe([&](const MessageList& list) { listed.push_back(list->size()); });
    auto record = [](int i) {
        ArchivedMessage message;
        message.id = UUID::random();
        message.date = Date(i);
        message.emlPath = "/x/" + std::to_string(i) + ".eml";
        return message;
    };
    model->receiveSyncedMessage(record(0)); // first record after a quiet second: merged at once
    EXPECT_EQ(listed, std::vector<std::size_t> {1});
    // 250 more records arrive: merges happen whenever 100 are pending, giving sizes 101 and 201,
    // and the last 50 wait.
    for (int i = 1; i <= 250; ++i)
        model->receiveSyncedMessage(record(i));
    EXPECT_EQ(listed, (std::vector<std::size_t> {1, 101, 201})) << "merged at the 100th and 200th pending";
    // At 999 ms the quiet second has not passed, so record 251 waits too; at 1000 ms record 252
    // flushes all 52 pending records, making 253.
    scheduler.advance(999ms);
    model->receiveSyncedMessage(record(251));
    EXPECT_EQ(listed.size(), 3u);
    scheduler.advance(1ms);
    model->receiveSyncedMessage(record(252));
    EXPECT_EQ(listed.back(), 253u);
    EXPECT_EQ((*model->messages)[0].date, Date(252)) << "newest first";
}

TEST_F(SyncTest, SecondProcessOnTheSameArchiveIsRefused)
{
    auto model = startWithAccount();
    // The test itself holds the writer lock on the archive root, so the model's own attempt to
    // take it fails before the server is contacted and no timer is left.
    auto held = ArchiveWriterLock::acquire(model->archiveStore().storageRoot());
    ASSERT_TRUE(held);
    server->onScan = deliver(1);
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(server->scans, 0);
    EXPECT_EQ(model->connectionStatus->text, "Another Velmora process is working on this archive");
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(SyncTest, OnlyTheLatestAnalysisIsPublishedEvenWhenAnEarlierOneFinishesLast)
{
    auto model = startWithAccount();
    std::vector<std::int64_t> published;
    // Collect the stored-message count of every statistics value the model publishes.
    model->archiveStatistics.observe([&](const ArchiveStatistics& s) { published.push_back(s.storedMessages); });
    model->refreshArchiveAnalysis(); // sees no messages
    ArchivedMessage record;
    record.id = UUID::random();
    record.folder = "INBOX";
    model->receiveSyncedMessage(record);
    model->refreshArchiveAnalysis(); // sees one
    // With two analyses queued, the model already knows the first one is not current.
    EXPECT_FALSE(model->isAnalysisCurrent());
    // runQueuedInReverse finishes the later analysis first; the earlier one, finishing last, must
    // not overwrite it, so only the count 1 is published.
    scheduler.runQueuedInReverse();
    EXPECT_EQ(published, std::vector<std::int64_t> {1});
    EXPECT_TRUE(model->isAnalysisCurrent());
}
