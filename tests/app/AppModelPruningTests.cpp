/*
 * Tests how the app model prunes its mail archive: marking, protecting and dismissing candidates,
 * moving messages to the Bin with snapshots, clearing, and refusing work while the archive is
 * locked or busy. Each test builds its model through PruningTest::startWithMessages, which saves a
 * source account and password, then runs a full scan against the fake server until the scheduler
 * is idle. Queued work finishes only inside scheduler.runUntilIdle, so tests check busy flags and
 * activity text before that call and the outcome after it. A global environment sends one probe
 * file to the Bin before any test runs.
 */
#include "app/AppModelFixture.h"
#include "app/ArchiveWriterLock.h"
#include "archive/TestBin.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"

#include <gmock/gmock.h>

using namespace velmora;
using velmora::testing::AppModelTest;
using velmora::testing::binnedContents;
using velmora::testing::writeFile;

namespace {

// GIO fixes the Bin's place at its first use, for the whole process: make that
// the test Bin, before any test points XDG_DATA_HOME at its own folder.
class BinEnvironment : public ::testing::Environment {
public:
    // Runs once, before every test, so this move is the process's first use of the Bin.
    void SetUp() override
    {
        // The probe sits beside the test Bin, in its parent folder.
        auto probe = velmora::testing::testBin().parent_path() / "probe";
        velmora::testing::writeFile(probe, "probe");
        platform::moveToBin(probe);
    }
};

// The pointer is kept only so the registration runs during static initialisation; gtest owns the
// environment object.
const auto* const binEnvironment = ::testing::AddGlobalTestEnvironment(new BinEnvironment);

class PruningTest : public AppModelTest {
protected:
    // A controller whose archive holds `count` synced INBOX messages.
    std::shared_ptr<AppModel> startWithMessages(int count)
    {
        // Saving under sourceKey makes start() open this account, and the keychain entry under its
        // address supplies the password that the scan needs.
        MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};
        settings().saveAccount(account, SettingsStore::sourceKey);
        keychain->passwords["me@example.org"] = "app password";
        auto model = start();
        // onScan is set after start(), so the scan delivers `count` messages; runUntilIdle
        // finishes it, so the list holds all of them on return.
        server->onScan = deliver(count);
        model->startFullScan(true);
        scheduler.runUntilIdle();
        return model;
    }

    // The index is cast to size_t to index the message list; callers pass indices below the
    // delivered count.
    static UUID idOf(const AppModel& model, int index) { return (*model.messages)[static_cast<std::size_t>(index)].id; }
};

} // namespace

TEST_F(PruningTest, MarkingLeavesProtectedIDsAloneAndUnmarkingTouchesNothingElse)
{
    auto model = startWithMessages(4);
    UUID a = idOf(*model, 0), b = idOf(*model, 1), guarded = idOf(*model, 2), dismissed = idOf(*model, 3);
    // Protected before the dismissals are written, so `guarded` is already in protectedMessages.
    model->protectCandidate(guarded);
    // Dismissals are written straight to the review store, bypassing the model, so only a restart
    // can pick them up.
    ArchiveReviewState dismissing = *model->reviewState;
    dismissing.dismissedCandidates = {a, dismissed};
    model->reviewStore().save(dismissing);
    // Start again so the controller reads the dismissals from review.json.
    model.reset();
    model = start();

    // `guarded` is skipped because it is protected, and `a` leaves the dismissals once marked; `b`
    // is simply added.
    model->setMessagesMarked({a, b, guarded}, true);
    EXPECT_EQ(model->reviewState->markedForDeletion, (std::unordered_set<UUID> {a, b}));
    EXPECT_EQ(model->reviewState->dismissedCandidates, (std::unordered_set<UUID> {dismissed}))
        << "marking takes an id out of the dismissals";
    EXPECT_EQ(model->reviewState->protectedMessages, (std::unordered_set<UUID> {guarded}));
    EXPECT_EQ(model->reviewStore().load(), *model->reviewState) << "saved as shown";

    // Only `a` was marked among these three, so only it is removed; unmarking does not put `a`
    // back into the dismissals or touch `guarded`.
    model->setMessagesMarked({a, guarded, dismissed}, false);
    EXPECT_EQ(model->reviewState->markedForDeletion, (std::unordered_set<UUID> {b}));
    EXPECT_EQ(model->reviewState->dismissedCandidates, (std::unordered_set<UUID> {dismissed}));
    EXPECT_EQ(model->reviewState->protectedMessages, (std::unordered_set<UUID> {guarded}));
}

TEST_F(PruningTest, ProtectingTakesTheIDOutOfTheOtherSetsAndRefreshesTheAnalysis)
{
    auto model = startWithMessages(2);
    UUID a = idOf(*model, 0);
    model->setMessagesMarked({a}, true);
    ArchiveReviewState state = *model->reviewState;
    // The generation is captured before protecting so the later comparison shows that a new
    // analysis was started.
    auto generation = model->analysisGeneration();
    model->protectCandidate(a);
    EXPECT_EQ(model->reviewState->protectedMessages, (std::unordered_set<UUID> {a}));
    EXPECT_TRUE(model->reviewState->markedForDeletion.empty());
    EXPECT_TRUE(model->reviewState->dismissedCandidates.empty());
    EXPECT_EQ(model->reviewStore().load(), *model->reviewState);
    EXPECT_GT(model->analysisGeneration(), generation);
}

TEST_F(PruningTest, DeletingOnlyProtectedMessagesDoesNothing)
{
    auto model = startWithMessages(2);
    UUID a = idOf(*model, 0);
    model->protectCandidate(a);
    std::string before = *model->lastActivity;
    // With every requested id protected, no maintenance starts at all: the flag stays false, the
    // activity text is unchanged and no snapshot is made.
    model->deleteMessages({a}, true);
    EXPECT_FALSE(*model->isMaintainingArchive);
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, before);
    EXPECT_EQ(model->messages->size(), 2u);
    EXPECT_TRUE(model->archiveStore().snapshotInfo().empty());
}

TEST_F(PruningTest, DeleteMakesASnapshotWhenNoneExistsThenKeepsIt)
{
    auto model = startWithMessages(3);
    UUID first = idOf(*model, 0), second = idOf(*model, 1), third = idOf(*model, 2);
    std::string firstFile = platform::readFile(*(*model->messages)[0].emlPath);
    auto firstName = platform::Path(*(*model->messages)[0].emlPath).filename().string();
    // Passing false still yields a snapshot here because none exists yet.
    model->deleteMessages({first, second}, false);
    // Before the scheduler runs, the busy flag and activity are set and the running scan is
    // reported as cancelled.
    EXPECT_TRUE(*model->isMaintainingArchive);
    EXPECT_EQ(*model->lastActivity, "Creating and verifying archive snapshot…");
    EXPECT_EQ(model->connectionStatus->text, "Scan cancelled");
    scheduler.runUntilIdle();

    auto snapshots = model->archiveStore().snapshotInfo();
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_EQ(*model->lastActivity,
        "2 messages moved to the Bin; a new snapshot was saved; snapshot: " + snapshots[0].url.filename().string());
    EXPECT_EQ(*model->latestSnapshotURL, snapshots[0].url);
    EXPECT_FALSE(*model->isMaintainingArchive);
    ASSERT_EQ(model->messages->size(), 1u);
    EXPECT_EQ(idOf(*model, 0), third);
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::ready(1));
    EXPECT_FALSE(model->scanProgress->has_value());
    // The Bin must hold a file of the same name whose contents match the deleted message.
    EXPECT_THAT(binnedContents(firstName), ::testing::Contains(firstFile));

    // With one snapshot already present and no argument given, the existing snapshot is kept.
    model->deleteMessages({third});
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, "1 messages moved to the Bin; the existing snapshot was kept unchanged; snapshot: "
            + snapshots[0].url.filename().string());
    EXPECT_EQ(model->archiveStore().snapshotInfo().size(), 1u);
    // Deleting the last message leaves an empty archive, which reports notStarted instead of
    // ready(0).
    EXPECT_EQ(*model->archiveStatus, ArchiveStatus::notStarted());

    // An explicit request always adds a snapshot, taking the count from 1 to 2.
    model->createSnapshot();
    scheduler.runUntilIdle();
    EXPECT_EQ(model->archiveStore().snapshotInfo().size(), 2u);
    EXPECT_TRUE(model->lastActivity->starts_with("Snapshot created; snapshot: snapshot-"));
}

TEST_F(PruningTest, AskingForANewSnapshotMakesOneEvenWhenOneExists)
{
    auto model = startWithMessages(2);
    model->createSnapshot();
    scheduler.runUntilIdle();
    // Once a snapshot exists, nullopt and false both answer no; only true asks for another.
    EXPECT_FALSE(model->shouldCreateSnapshot(std::nullopt));
    EXPECT_FALSE(model->shouldCreateSnapshot(false));
    EXPECT_TRUE(model->shouldCreateSnapshot(true));
    // true forces a second snapshot even though one exists.
    model->deleteMessages({idOf(*model, 0)}, true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->lastActivity->starts_with("1 messages moved to the Bin; a new snapshot was saved; snapshot: "));
    EXPECT_EQ(model->archiveStore().snapshotInfo().size(), 2u);
}

TEST_F(PruningTest, ClearingWithAndWithoutFiles)
{
    auto model = startWithMessages(2);
    auto file = *(*model->messages)[0].emlPath;
    // false clears only the database; the .eml file stays on disk.
    model->clearArchive(false);
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->lastActivity->starts_with("Database cleared; local email files retained; snapshot: "));
    EXPECT_TRUE(model->messages->empty());
    EXPECT_TRUE(platform::pathExists(file));

    // The fixture's onScan is still set to deliver two messages, so a rescan restores them.
    model->startFullScan(true);
    scheduler.runUntilIdle();
    ASSERT_EQ(model->messages->size(), 2u);
    model->clearArchive(true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(model->lastActivity->starts_with("Archive cleared; local email files moved to the Bin; snapshot: "));
    EXPECT_FALSE(platform::pathExists(file));
    // One snapshot from each clear, two in all.
    EXPECT_EQ(model->archiveStore().snapshotInfo().size(), 2u) << "clearing always makes a fresh snapshot";
}

TEST_F(PruningTest, AnotherProcessHoldingTheArchiveFailsTheOperationAndLeavesItAsItWas)
{
    auto model = startWithMessages(2);
    // While this lock is held, the model's writes fail with the other-process message.
    auto other = ArchiveWriterLock::acquire(model->archiveStore().storageRoot());
    ASSERT_TRUE(other);
    model->deleteMessages({idOf(*model, 0)});
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, "Archive operation failed: Another Velmora process is working on this archive");
    EXPECT_FALSE(*model->isMaintainingArchive);
    EXPECT_EQ(model->messages->size(), 2u);
    EXPECT_TRUE(model->archiveStore().snapshotInfo().empty());

    model->repairArchiveDates();
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, "Date repair failed: Another Velmora process is working on this archive");
    EXPECT_FALSE(*model->isRepairingDates);
    writeFile(folder / "new.eml", "Subject: New\r\n\r\nBody\r\n");
    // importEML reports synchronously, so the result is checked without running the scheduler.
    model->importEML({folder / "new.eml"});
    EXPECT_EQ(*model->lastActivity, "Could not import 1 file — Another Velmora process is working on this archive");
    EXPECT_EQ(model->messages->size(), 2u);
}

// Every operation that must wait, tried while one kind of work is busy.
TEST_F(PruningTest, BusyArchiveRefusesOtherWork)
{
    auto model = startWithMessages(2);
    UUID a = idOf(*model, 0);
    // Each of the first five calls must be refused while `busy` runs, so the message count stays
    // 2; moveArchive names the reason in the activity text.
    auto triesEverything = [&](const std::string& busy, bool maintenance) {
        SCOPED_TRACE(busy);
        auto before = *model->reviewState;
        model->createSnapshot();
        model->clearArchive(true);
        model->deleteMessages({a}, true);
        model->importArchive();
        model->repairArchiveDates();
        EXPECT_EQ(model->messages->size(), 2u);
        model->moveArchive();
        EXPECT_EQ(*model->lastActivity, "Wait for the current archive operation to finish before moving it");
        // Only during maintenance are marking, protecting and EML import also refused, seen as an
        // unchanged review state and no failed imports.
        if (maintenance) {
            model->setMessagesMarked({a}, true);
            model->protectCandidate(a);
            EXPECT_EQ(*model->reviewState, before);
            EXPECT_EQ(model->importEML({folder / "none.eml"}).failed, 0);
        }
    };

    // Calling from inside the scan callback makes the sync the busy work.
    server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token) { triesEverything("sync", false); };
    model->startFullScan(true);
    scheduler.runUntilIdle();

    model->repairArchiveDates();
    ASSERT_TRUE(*model->isRepairingDates);
    triesEverything("date repair", false);
    scheduler.runUntilIdle();

    model->createSnapshot();
    ASSERT_TRUE(*model->isMaintainingArchive);
    triesEverything("maintenance", true);
    scheduler.runUntilIdle();
    // Only the createSnapshot before triesEverything ran; the snapshot, clear and delete attempts
    // inside it were refused.
    EXPECT_EQ(model->archiveStore().snapshotInfo().size(), 1u);
    EXPECT_EQ(model->messages->size(), 2u);
}
