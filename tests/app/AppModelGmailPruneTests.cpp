/*
 * Tests pruning archived emails from Gmail: the server copy goes to Gmail's Bin, then the local
 * copy is deleted, with a snapshot taken first. The fixture points an account at a local fake
 * Gmail server treated as a Gmail host, syncs one message through the scripted server, and places
 * the same bytes in the fake mailbox. The tests follow the success path, changed server bytes,
 * refusals before any command, and a non-Gmail server.
 */
#include "app/AppModelFixture.h"
#include "platform/FileSystem.h"
#include "archive/TestBin.h"
#include "support/gmail/FakeGmailServer.h"

#include <algorithm>

using namespace velmora;
using velmora::testing::AppModelTest;
using velmora::testing::FakeGmailMailbox;
using velmora::testing::FakeGmailServer;

namespace {

// Prefix of every failure text; retained is the suffix that follows it.
constexpr const char* stopped = "Gmail pruning stopped: ";
constexpr const char* retained = " Some emails may already be in Gmail’s Bin; the snapshot is retained.";

// A controller whose account lives on the fake Gmail server, with one message
// archived locally (synced through the scripted server) and on the server.
class GmailPruneTest : public AppModelTest {
protected:
    // With storePassword false the keyring holds no password at start, gets one only for the sync,
    // and is cleared afterwards, so pruning finds none saved.
    std::shared_ptr<AppModel> startOnGmail(bool storePassword = true)
    {
        MailAccount account {UUID::random(), "Gmail", "someone@gmail.com", "127.0.0.1", gmail.port(), true, {}, {}};
        settings().saveAccount(account, SettingsStore::sourceKey);
        if (storePassword)
            keychain->passwords["someone@gmail.com"] = "app password";
        // Makes the fake server's address count as Gmail.
        gmailHosts = [](const std::string& host) { return host == "127.0.0.1"; };
        auto model = start();
        keychain->passwords["someone@gmail.com"] = "app password"; // the sync needs one either way
        server->onScan = deliver(1);
        model->startFullScan(true);
        scheduler.runUntilIdle();
        if (!storePassword)
            keychain->passwords.clear();
        // The same bytes as local message 1, in INBOX, so the server copy matches the archive.
        gmail.mailbox([](FakeGmailMailbox& box) { return box.deliver(message(1, "INBOX", "Message 1").data, {"INBOX"}); });
        return model;
    }

    // The ids of every archived message, used as the prune selection.
    std::unordered_set<UUID> allIDs(const AppModel& model)
    {
        std::unordered_set<UUID> ids;
        for (const auto& m : **model.messages)
            ids.insert(m.id);
        return ids;
    }

    FakeGmailServer gmail;
};

} // namespace

TEST_F(GmailPruneTest, MovesTheServerEmailToTheBinThenPrunesTheLocalCopy)
{
    velmora::testing::testBin(); // before anything reaches GIO
    auto model = startOnGmail();
    ASSERT_EQ(model->messages->size(), 1u);
    auto file = *(*model->messages)[0].emlPath;
    // The Bin is shared by every test of this program: count what this one adds.
    auto binName = std::filesystem::path(file).filename().string();
    // The Bin's items with this name before the prune, as a baseline.
    auto binnedBefore = velmora::testing::binnedContents(binName);
    std::vector<std::optional<GmailPruneProgress>> progress;
    // Records each progress value; the last one is expected to be empty once pruning ends.
    model->gmailPruneProgress.observe([&](const auto& value) { progress.push_back(value); });

    model->pruneMessagesFromGmail(allIDs(*model));
    // Set at once, before the scheduler runs the work.
    EXPECT_EQ(*model->lastActivity, "Checking selected emails and creating archive snapshot…");
    EXPECT_TRUE(*model->isMaintainingArchive);
    scheduler.runUntilIdle();

    EXPECT_EQ(*model->lastActivity, "Moved 1 emails to Gmail’s Bin and pruned 1 local copies; snapshot saved");
    EXPECT_FALSE(*model->isMaintainingArchive);
    EXPECT_TRUE(model->messages->empty());
    EXPECT_FALSE(platform::pathExists(file));
    auto binned = velmora::testing::binnedContents(binName);
    // Exactly one more Bin item, and it holds the message's bytes.
    ASSERT_EQ(binned.size(), binnedBefore.size() + 1);
    EXPECT_EQ(std::count(binned.begin(), binned.end(), message(1, "INBOX", "Message 1").data),
        std::count(binnedBefore.begin(), binnedBefore.end(), message(1, "INBOX", "Message 1").data) + 1);
    ASSERT_TRUE(model->latestSnapshotURL.get().has_value());
    EXPECT_TRUE(platform::pathExists(**model->latestSnapshotURL));
    // On the server the email now lives only in the Bin, and one modifying command was sent.
    EXPECT_EQ(gmail.mailbox([](FakeGmailMailbox& box) { return box.foldersOf(0); }),
        std::vector<std::string> {FakeGmailMailbox::bin});
    EXPECT_EQ(gmail.modifyingCommands().size(), 1u);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress[progress.size() - 2], (GmailPruneProgress {"Pruning local copies", 1, 1, 1}));
    EXPECT_EQ(progress.back(), std::nullopt);
}

TEST_F(GmailPruneTest, ChangedServerBytesStopThePruneAndKeepEveryLocalFile)
{
    auto model = startOnGmail();
    auto file = *(*model->messages)[0].emlPath;
    // The server's bytes no longer match the archived copy.
    gmail.mailbox([](FakeGmailMailbox& box) { box.replaceBytes(0, "Subject: something else\r\n\r\nother\r\n"); });
    model->pruneMessagesFromGmail(allIDs(*model), false);
    scheduler.runUntilIdle();
    // rfind at position 0 tests for the prefix.
    EXPECT_EQ(model->lastActivity->rfind(stopped, 0), 0u) << *model->lastActivity;
    EXPECT_NE(model->lastActivity->find(retained), std::string::npos);
    EXPECT_TRUE(platform::pathExists(file));
    EXPECT_EQ(model->messages->size(), 1u);
    // No modifying command reached the server, and the local file is still there.
    EXPECT_TRUE(gmail.modifyingCommands().empty());
    EXPECT_FALSE(*model->isMaintainingArchive);
}

TEST_F(GmailPruneTest, RefusalsBeforeAnythingMoves)
{
    auto model = startOnGmail(false);
    model->pruneMessagesFromGmail(allIDs(*model));
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, std::string(stopped) + "Save the Gmail app password before pruning." + retained);
    EXPECT_FALSE(*model->isMaintainingArchive);

    keychain->passwords["someone@gmail.com"] = "app password";
    // A random id matches no archived message, so nothing is selected.
    model->pruneMessagesFromGmail({UUID::random()});
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, std::string(stopped) + "No emails are selected." + retained);
    EXPECT_TRUE(model->archiveStore().snapshotInfo().empty()) << "no snapshot before the targets are known";
    // Neither refusal sent the server any command at all.
    EXPECT_TRUE(gmail.commands().empty());
}

TEST_F(GmailPruneTest, OtherServersAreNeverPruned)
{
    auto model = startOnGmail();
    MailAccount account = *model->sourceAccount;
    account.server = "imap.example.org";
    model->updateSourceAccount(account);
    auto before = *model->lastActivity;
    model->pruneMessagesFromGmail(allIDs(*model));
    scheduler.runUntilIdle();
    // Pruning does nothing, not even changing the status text.
    EXPECT_EQ(*model->lastActivity, before);
    EXPECT_FALSE(*model->isMaintainingArchive);
    EXPECT_TRUE(gmail.commands().empty());
}
