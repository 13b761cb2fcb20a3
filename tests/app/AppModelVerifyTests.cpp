/*
 * Checks AppModel::verifyArchive against the fake server's folder contents after an ordinary sync.
 * Each test syncs four INBOX messages and then sets server->contents to what the server now holds.
 * It runs verification to idle and compares the per-folder result and outcome text with what the
 * archive has. The cases cover vanished files, never-fetched and oversized messages, fetches the
 * server refused, folders gone or unreadable, re-created folders, folder choice and a missing
 * password.
 */
#include "app/AppModelFixture.h"
#include "imap/IMAPSession.h"
#include "platform/FileSystem.h"

#include <algorithm>

using namespace velmora;
using velmora::testing::AppModelTest;

namespace {

class VerifyTest : public AppModelTest {
protected:
    // Saves the account, stores its password and completes one sync of four messages, so the
    // archive holds INBOX UIDs 1 to 4 before any verification.
    std::shared_ptr<AppModel> syncedModel(MailAccount account)
    {
        settings().saveAccount(account, SettingsStore::sourceKey);
        keychain->passwords[account.emailAddress] = "app password";
        auto model = start();
        server->onScan = deliver(4);
        model->startFullScan(true);
        scheduler.runUntilIdle();
        return model;
    }

    // Runs one verification to the end and returns the published result, or an empty one if none
    // was published; each call also checks that the last outcome belongs to verification.
    ArchiveVerification verify(AppModel& model, std::vector<std::string> folders = {})
    {
        model.verifyArchive(std::move(folders));
        scheduler.runUntilIdle();
        EXPECT_EQ((*model.lastOutcome)->operation, Operation::verification);
        return model.lastVerification->value_or(ArchiveVerification {});
    }

    static MailAccount account() { return {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}}; }
};

// Server entries for the given UIDs, each with size 100, well under the message size limit.
std::vector<ServerMessage> uids(std::initializer_list<std::int64_t> list)
{
    std::vector<ServerMessage> messages;
    for (std::int64_t uid : list)
        messages.push_back({uid, 100});
    return messages;
}

} // namespace

TEST_F(VerifyTest, ListsWhatTheArchiveLacksWhyAndWhatItKeeps)
{
    auto model = syncedModel(account());
    server->contents = {{"INBOX", 1, uids({1, 2, 3, 4})}};
    EXPECT_TRUE(verify(*model).complete());
    EXPECT_EQ((*model->lastOutcome)->text, "Archive complete — all 4 server messages are archived");
    EXPECT_EQ(server->lastPassword, "app password");

    // A file gone behind the archive's back, two messages the sync has not
    // seen (one too large to fetch), one the server lost, a folder it refuses.
    const auto& list = **model->messages;
    auto second = std::find_if(list.begin(), list.end(),
        [](const ArchivedMessage& m) { return m.id == ArchiveDatabase::messageID("INBOX\x1F" "2"); });
    ASSERT_NE(second, list.end());
    platform::removeItem(*second->emlPath);
    // The server now has UIDs 1, 2, 3, 5 and an oversized 6, while archived UID 4 is no longer on
    // it.
    auto inbox = uids({1, 2, 3, 5});
    inbox.push_back({6, IMAPSession::maximumMessageSize + 1});
    server->contents = {{"INBOX", 1, inbox}, {"Locked", std::nullopt, {}, "Mailbox is locked"}};
    ArchiveVerification found = verify(*model);
    ASSERT_EQ(found.folders.size(), 2u);
    // INBOX holds 5 on the server with 2 archived (1 and 3). UID 2 is missing because its file is
    // gone, 5 was never fetched and 6 is too large. UID 4 is kept although it is gone from the
    // server.
    EXPECT_EQ(found.folders[0],
        (FolderVerification {"INBOX", 5, 2,
            {{2, MissingReason::fileMissing}, {5, MissingReason::neverFetched}, {6, MissingReason::tooLarge}}, {4},
            std::nullopt}));
    EXPECT_EQ(found.folders[1].error, "Mailbox is locked");
    // Three of five are missing; the locked folder is counted as unreadable, not as missing
    // messages.
    EXPECT_EQ((*model->lastOutcome)->text,
        "Archive incomplete — 3 of 5 server messages are not archived; 1 folder could not be read");
    EXPECT_EQ((*model->lastOutcome)->count, 3);
    EXPECT_EQ(folderVerificationLine(found.folders[0]), "INBOX: archived 2 of 5; 1 kept, gone from the server");

    // Re-created on the server: nothing of the new generation is archived yet,
    // and the earlier messages are kept. A folder the server no longer lists
    // at all is kept too.
    server->contents = {{"INBOX", 7, uids({1})}};
    // In the re-created folder the server's UID 1 is not the archived one: it is listed as never
    // fetched, and all four archived UIDs count as gone from the server.
    found = verify(*model);
    EXPECT_EQ(found.folders[0].missing, (std::vector<MissingMessage> {{1, MissingReason::neverFetched}}));
    EXPECT_EQ(found.folders[0].goneFromServer, (std::vector<std::int64_t> {1, 2, 3, 4}));
    server->contents = {};
    // With no folders listed at all, INBOX is still reported, complete, with its four archived
    // messages kept.
    found = verify(*model);
    ASSERT_EQ(found.folders.size(), 1u);
    EXPECT_TRUE(found.complete());
    EXPECT_EQ(found.folders[0].goneFromServer, (std::vector<std::int64_t> {1, 2, 3, 4}));

    // Another account's archive: the result was not of it.
    model->selectAccount({UUID::random(), "Other", "o@example.org", "imap.example.org", 993, true, {}, {}});
    // Switching account clears the stored verification so a result is never shown against another
    // archive.
    EXPECT_EQ(*model->lastVerification, std::nullopt);
}

// A message the sync asked for and the server refused is told as failed,
// with the server's reason, until a later sync stores it.
TEST_F(VerifyTest, AFetchTheServerRefusedIsToldWithItsReasonUntilItIsStored)
{
    auto model = syncedModel(account());
    // Delivers UIDs 1 to 4, then reports UID 5 as skipped with the server's reply; verification
    // gives that reply as the failure reason.
    server->onScan = [](const IMAPScanCallbacks& callbacks, bool download, std::stop_token stop) {
        deliver(4)(callbacks, download, stop);
        callbacks.skipSink({"INBOX", 5, "A0012 NO [SERVERBUG] Internal error"});
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    server->contents = {{"INBOX", 1, uids({1, 2, 3, 4, 5})}};
    EXPECT_EQ(verify(*model).folders[0].missing,
        (std::vector<MissingMessage> {{5, MissingReason::failed, "A0012 NO [SERVERBUG] Internal error"}}));
    server->onScan = deliver(5);
    model->startFullScan(true);
    scheduler.runUntilIdle();
    // Once UID 5 is stored, the recorded failure no longer appears and verification is complete.
    EXPECT_TRUE(verify(*model).complete());
}

TEST_F(VerifyTest, AsksOnlyForTheFoldersTheAccountSyncsAndTheOnesNamed)
{
    MailAccount chosen = account();
    chosen.excludeFolders = {"Spam"};
    auto model = syncedModel(chosen);
    server->contents = {{"INBOX", 1, uids({1, 2, 3, 4})}, {"Spam", 1, uids({9})}, {"Work", 1, uids({1})}};
    auto names = [](const ArchiveVerification& verification) {
        std::vector<std::string> folders;
        for (const auto& folder : verification.folders)
            folders.push_back(folder.folder);
        return folders;
    };
    // Spam is excluded, so a plain verification asks for INBOX and Work; naming Work narrows it to
    // that folder alone.
    EXPECT_EQ(names(verify(*model)), (std::vector<std::string> {"INBOX", "Work"}));
    EXPECT_EQ(names(verify(*model, {"Work"})), (std::vector<std::string> {"Work"}));
}

TEST_F(VerifyTest, IsRefusedWithoutASavedPassword)
{
    MailAccount plain = account();
    settings().saveAccount(plain, SettingsStore::sourceKey);
    auto model = start();
    // No password was stored, so verification is refused at once, without running the scheduler.
    model->verifyArchive();
    EXPECT_EQ((*model->lastOutcome)->kind, OutcomeKind::refused);
    EXPECT_EQ((*model->lastOutcome)->text, "Save the source app password first");
}
