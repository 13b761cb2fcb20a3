// The controller's sync against a real Dovecot: what an unchanged, a grown and
// a re-created folder cost and keep. Each test signs in as a user of its own.
#include "DovecotMailbox.h"

#include "app/AppModelFixture.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPFolderReport.h"
#include "platform/FileSystem.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

class DovecotSync : public AppModelTest {
protected:
    void SetUp() override
    {
        // When the variable is missing, GTEST_SKIP in SetUp stops the test before its body runs.
        auto server = DovecotServer::fromEnvironment();
        if (!server)
            GTEST_SKIP() << "VELMORA_TEST_DOVECOT is not set; run through ctest";
        dovecot = *server;
        mailServer = std::make_shared<IMAPMailServer>(10s);
    }

    std::shared_ptr<AppModel> startAs(const std::string& user)
    {
        this->user = user;
        // The account is saved under the source slot before start(), so the model starts already
        // pointing at this Dovecot user. Its password goes into the fake keychain, keyed by
        // address.
        MailAccount account {UUID::random(), "Me", user, "localhost", dovecot.port, true, {}, {}};
        settings().saveAccount(account, SettingsStore::sourceKey);
        keychain->passwords[user] = dovecot.password;
        return start();
    }

    std::unique_ptr<IMAPSession> signedIn()
    {
        // A second, independent IMAP connection that the test uses to change the server behind the
        // model's back.
        auto session = std::make_unique<IMAPSession>("localhost", dovecot.port, std::stop_token {}, 10s);
        session->connected().login(user, dovecot.password);
        return session;
    }

    std::string sync(AppModel& model)
    {
        // Each call runs a full scan to the end on the scheduler and returns the status line it
        // left behind.
        model.startFullScan(true);
        scheduler.runUntilIdle();
        return model.connectionStatus->text;
    }

    static std::string mail(const std::string& subject)
    {
        return "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\nMessage-ID: <" + subject
            + "@example.org>\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nAbout " + subject + ".\r\n";
    }

    // The file of each listed message, by subject.
    static std::map<std::string, std::string> filesBySubject(const AppModel& model)
    {
        std::map<std::string, std::string> files;
        // Keyed by subject, so two messages with the same subject would collapse into one entry. A
        // message with no file maps to an empty path.
        for (const ArchivedMessage& message : **model.messages)
            files[message.subject] = message.emlPath.value_or("");
        return files;
    }

    DovecotServer dovecot;
    std::string user;
};

TEST_F(DovecotSync, ARecreatedFolderKeepsItsEarlierMessagesAndArchivesTheNewOnes)
{
    auto model = startAs("recreated@example.test");
    auto session = signedIn();
    expectOK(session->transport().command("CREATE \"Sent\""));
    for (const char* subject : {"Old 1", "Old 2", "Old 3"})
        append(*session, "Sent", mail(subject));
    // The three Old messages take UIDs 1 to 3; their file contents are captured before the folder
    // is replaced.
    EXPECT_EQ(sync(*model), "Sync complete — 3 new, 0 already archived");
    std::map<std::string, std::string> oldBytes;
    for (const auto& [subject, path] : filesBySubject(*model))
        oldBytes[subject] = platform::readFile(path);

    // Deleted and created again: the new messages get UIDs 1 to 3 once more.
    expectOK(session->transport().command("DELETE \"Sent\""));
    expectOK(session->transport().command("CREATE \"Sent\""));
    for (const char* subject : {"New 1", "New 2", "New 3"})
        append(*session, "Sent", mail(subject));
    // The new messages reuse UIDs 1 to 3, yet they are counted as new rather than already
    // archived.
    EXPECT_EQ(sync(*model), "Sync complete — 3 new, 0 already archived");
    EXPECT_EQ(*model->lastActivity, "Sent was re-created on the server; its 3 earlier messages are kept");

    auto files = filesBySubject(*model);
    // 3 old plus 3 new: nothing was overwritten or dropped.
    ASSERT_EQ(files.size(), 6u);
    for (const auto& [subject, bytes] : oldBytes)
        EXPECT_EQ(platform::readFile(files[subject]), bytes) << subject << " is kept byte for byte";
    // The new generation takes the UID-named files in the Sent folder, so the kept old messages
    // must live under other paths.
    EXPECT_EQ(platform::readFile(model->archiveStore().folderURL("Sent") / "1.eml"), mail("New 1"));
    // Only the 3 messages now on the server count as already archived; the 3 old ones stay listed.
    EXPECT_EQ(sync(*model), "Sync complete — 0 new, 3 already archived") << "the new generation is settled";
    EXPECT_EQ(model->messages->size(), 6u);
}

TEST_F(DovecotSync, AnUnchangedFolderIsNotSelectedAndAGrownOneFetchesOnlyItsNewMessages)
{
    auto model = startAs("incremental@example.test");
    auto session = signedIn();
    expectOK(session->transport().command("CREATE \"Work\""));
    for (const char* subject : {"Inbox 1", "Inbox 2"})
        append(*session, "INBOX", mail(subject));
    for (const char* subject : {"Work 1", "Work 2"})
        append(*session, "Work", mail(subject));
    EXPECT_EQ(sync(*model), "Sync complete — 4 new, 0 already archived");

    append(*session, "Work", mail("Work 3"));
    // 1 new (Work 3) and 4 already archived (Inbox 1 and 2, Work 1 and 2). Only Work should be
    // selected, since INBOX did not change.
    EXPECT_EQ(sync(*model), "Sync complete — 1 new, 4 already archived");
    // The folder report records every SELECT of the run.
    std::string report = platform::readFile(IMAPFolderReport::url());
    EXPECT_THAT(report, HasSubstr("SELECT \"Work\": OK"));
    EXPECT_THAT(report, Not(HasSubstr("SELECT \"INBOX\"")));
    EXPECT_THAT(report, Not(HasSubstr("SELECT \"Trash\"")));

    EXPECT_EQ(sync(*model), "Sync complete — 0 new, 5 already archived");
    EXPECT_EQ(*model->lastActivity, "Archive already up to date");
    // The report is rewritten each run; with nothing changed, no folder is selected at all.
    EXPECT_THAT(platform::readFile(IMAPFolderReport::url()), Not(HasSubstr("SELECT ")));

    // A file deleted behind the archive's back comes back; nothing else is fetched.
    platform::removeItem(filesBySubject(*model)["Inbox 1"]);
    // The missing file counts as 1 new, and the other 4 stay as already archived.
    EXPECT_EQ(sync(*model), "Sync complete — 1 new, 4 already archived");
}

TEST_F(DovecotSync, ExcludedFoldersAreNotSelectedAndWhatWasArchivedFromThemStays)
{
    auto model = startAs("chosen@example.test");
    auto session = signedIn();
    for (const char* folder : {"Spam", "Work"}) {
        expectOK(session->transport().command("CREATE \"" + std::string(folder) + "\""));
        append(*session, folder, mail(std::string(folder) + " 1"));
    }
    EXPECT_EQ(sync(*model), "Sync complete — 2 new, 0 already archived");

    MailAccount account = *model->sourceAccount;
    account.excludeFolders = {"spam"}; // any case
    model->updateSourceAccount(account);
    for (const char* folder : {"Spam", "Work"})
        append(*session, folder, mail(std::string(folder) + " 2"));
    // Work 2 is the 1 new message, and Work 1 is the 1 already archived. Spam 2 is neither,
    // because Spam is skipped.
    EXPECT_EQ(sync(*model), "Sync complete — 1 new, 1 already archived");
    std::string report = platform::readFile(IMAPFolderReport::url());
    EXPECT_THAT(report, HasSubstr("SELECT \"Work\": OK"));
    EXPECT_THAT(report, Not(HasSubstr("SELECT \"Spam\"")));
    auto files = filesBySubject(*model);
    EXPECT_TRUE(files.contains("Spam 1")) << "what was archived from an excluded folder is kept";
    EXPECT_FALSE(files.contains("Spam 2"));

    // Only what an include pattern names, then every folder again.
    account.excludeFolders.clear();
    // The ? stands for one character, so only INBOX matches, and it is empty here: 0 new and 0
    // already archived, even though Work grew.
    account.includeFolders = {"INB?X"};
    model->updateSourceAccount(account);
    append(*session, "Work", mail("Work 3"));
    EXPECT_EQ(sync(*model), "Sync complete — 0 new, 0 already archived");
    account.includeFolders.clear();
    model->updateSourceAccount(account);
    // With no patterns, Spam 2 and Work 3 are the 2 new; Spam 1, Work 1 and Work 2 are the 3
    // already archived.
    EXPECT_EQ(sync(*model), "Sync complete — 2 new, 3 already archived");
}

TEST_F(DovecotSync, MessagesOfEverySizeAreArchivedByteForByte)
{
    auto model = startAs("sizes@example.test");
    auto session = signedIn();
    // Around the transport's 16 KB pieces, the stream's 256 KB writes and a
    // chunk's 8 MB, up to 20 MB. Dovecot refuses to store an empty message.
    std::map<std::string, std::string> sent;
    for (std::size_t size : {std::size_t(40), std::size_t(16383), std::size_t(16384), std::size_t(16385),
             std::size_t(262145), std::size_t((8 << 20) + 1), std::size_t(20'000'000)}) {
        std::string subject = "Size " + std::to_string(size);
        std::string bytes = "Subject: " + subject + "\r\n\r\n";
        // Fills with lines of at most 78 x's plus CRLF until the size is reached or passed. For
        // size 40, the 20-byte header gets 20 x's and CRLF, making 42 bytes. It is then cut to 38
        // and CRLF is added, giving exactly 40.
        while (bytes.size() < size)
            bytes += std::string(std::min<std::size_t>(78, size - bytes.size()), 'x') + "\r\n";
        bytes.resize(size - 2);
        // A cut that lands between CR and LF would leave a lone CR.
        if (bytes.back() == '\r')
            bytes.back() = 'x'; // no bare CR for the server to mend
        bytes += "\r\n";
        sent[subject] = bytes;
        append(*session, "INBOX", bytes);
    }
    EXPECT_THAT(sync(*model), HasSubstr("7 new"));
    auto files = filesBySubject(*model);
    for (const auto& [subject, bytes] : sent)
        EXPECT_TRUE(platform::readFile(files[subject]) == bytes) << subject << " differs";
}

} // namespace
} // namespace velmora::testing
