/*
 * Runs the IMAP client against a live Dovecot server whose port, user and password come from
 * DovecotServer::fromEnvironment; without that setting every test is skipped. The fixture signs in
 * with a 10 s timeout, and each test gets its own temporary folder held in XDG_DATA_HOME through
 * ScopedEnvironment. Tests compare what the session and IMAPConnection return against the expected
 * mailbox from messagesIn and mailboxMessages: folders, counts, header batches, raw message bytes
 * and scan progress. Scripted loopback servers stand in where a non-IMAP, silent or untrusted
 * server is needed.
 */
#include "DovecotMailbox.h"

#include "imap/IMAPConnection.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"
#include "support/imap/ConnectionErrorOf.h"
#include "support/imap/ScriptedIMAPServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Dovecot : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp skips the test body, so server is only used once it has been filled in.
    void SetUp() override
    {
        auto running = DovecotServer::fromEnvironment();
        if (!running)
            GTEST_SKIP() << "VELMORA_TEST_DOVECOT is not set; run through ctest";
        server = *running;
    }

    std::unique_ptr<IMAPSession> signedIn()
    {
        auto session = std::make_unique<IMAPSession>("localhost", server.port, std::stop_token {}, 10s);
        // connected() returns the session, so login chains onto it.
        session->connected().login(server.user, server.password);
        return session;
    }

    DovecotServer server;
    TempFolder data;
    // data is declared before xdg, and members are built in declaration order, so the folder
    // exists before its path is read.
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};
};

TEST_F(Dovecot, ListsNestedFoldersWithNamesExactlyAsTheServerSendsThem)
{
    IMAPFolderReport report;
    auto session = signedIn();
    session->setFolderReport(&report);
    auto folders = session->discoverMailboxes();
    // The map collapses duplicate paths, so the count check below is taken from the list itself.
    std::map<std::string, ArchiveFolder> byPath;
    for (const ArchiveFolder& folder : folders)
        byPath[folder.path] = folder;
    // The encoded folder name must come back exactly as sent, not converted.
    for (std::string path : {"INBOX", "Trash", "Work", "Work/Projects", "Caf&AOk- Bar"}) {
        ASSERT_TRUE(byPath.contains(path)) << path;
        EXPECT_EQ(byPath[path].delimiter, "/");
        EXPECT_TRUE(byPath[path].selectable);
    }
    EXPECT_EQ(folders.size(), 5u);
    EXPECT_THAT(report.text(), ::testing::HasSubstr("Interpreted folder: Work/Projects\n"));
}

TEST_F(Dovecot, WrongPasswordIsAnAuthenticationFailure)
{
    IMAPSession session("127.0.0.1", server.port, {}, 10s);
    session.connected();
    try {
        session.login(server.user, "not the password");
        FAIL() << "signed in with a wrong password";
    } catch (const IMAPConnectionError& error) {
        EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::authenticationFailed);
        EXPECT_THAT(error.description(), ::testing::StartsWith("IMAP login failed: A0001 NO"));
    }
}

TEST_F(Dovecot, SelectCountsAndHeaderBatchesMatchTheMailbox)
{
    auto session = signedIn();
    EXPECT_EQ(session->selectMailbox("INBOX"), 120);
    std::vector<std::size_t> batches;
    auto headers = session->fetchRecentHeaders(0, "INBOX", [&](const auto& batch) { batches.push_back(batch.size()); });
    // The 120 INBOX messages arrive in batches of 50, 50 and 20, in UID order 1 to 120.
    EXPECT_THAT(batches, ElementsAre(50, 50, 20));
    auto expected = messagesIn("INBOX");
    ASSERT_EQ(headers.size(), expected.size());
    for (std::size_t i = 0; i < headers.size(); ++i) {
        EXPECT_EQ(headers[i].uid, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(headers[i].folder, "INBOX");
        EXPECT_EQ(headers[i].subject, expected[i].subject);
        EXPECT_EQ(headers[i].sender, expected[i].sender);
        EXPECT_EQ(headers[i].date, expected[i].date);
    }
    // A count of 0 fetched all 120 messages; a count of 7 starts at 120 - 7 + 1 = 114.
    EXPECT_EQ(session->fetchRecentHeaders(7, "INBOX").front().uid, 114);
}

TEST_F(Dovecot, RawFetchReturnsExactlyTheAppendedBytes)
{
    auto session = signedIn();
    auto expected = messagesIn("Caf&AOk- Bar");
    EXPECT_EQ(session->selectMailbox("Caf&AOk- Bar"), 2);
    auto headers = session->fetchRecentHeaders(0, "Caf&AOk- Bar");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].subject, "Caf\xc3\xa9 au lait");
    for (std::size_t i = 0; i < headers.size(); ++i)
        EXPECT_TRUE(session->fetchRawMessage(headers[i].uid) == expected[i].bytes) << i;
    // A UID that has no message yields the rejection text naming that UID.
    EXPECT_EQ(connectionErrorOf([&] { session->fetchRawMessage(999); }).description(),
        "The IMAP server rejected the connection: No message data returned for UID 999");
}

// Collects what the scan callbacks report: the folders, the downloaded messages, the number of
// headers seen and the latest progress.
struct ScanRecord {
    std::vector<ArchiveFolder> folders;
    std::vector<RemoteMessage> messages;
    std::int64_t headerCount = 0;
    ScanProgress last;
};

TEST_F(Dovecot, HeaderOnlyScanIndexesEveryFolder)
{
    ScanRecord record;
    // The lambdas follow the aggregate's member order: progress, the fetch decision, the folder
    // list, each header and each downloaded message. The fetch decision throws, so any call to it
    // during this scan fails the test.
    IMAPScanCallbacks callbacks {
        [&](const ScanProgress& progress) { record.last = progress; },
        [&](const RemoteMessageHeader&) -> bool { throw std::logic_error("shouldFetch asked in header-only mode"); },
        [&](const std::vector<ArchiveFolder>& folders) { record.folders = folders; },
        [&](const RemoteMessageHeader&) { ++record.headerCount; },
        [&](const RemoteMessage& message) { record.messages.push_back(message); },
    };
    auto headers = IMAPConnection(10s).loginAndScanAllMessages("localhost", server.port, server.user,
        SignInCredential::appPassword(server.password),
        callbacks, false);
    EXPECT_EQ(headers.size(), mailboxMessages().size());
    EXPECT_EQ(record.headerCount, static_cast<std::int64_t>(headers.size()));
    EXPECT_THAT(record.messages, IsEmpty());
    EXPECT_EQ(record.folders.size(), 5u);
    EXPECT_EQ(record.last.folderCount, 5);
    // There are 125 messages in five folders, 120 of them in INBOX. None is downloaded, so all 125
    // count as both processed and skipped.
    EXPECT_EQ(record.last.totalMessages, 125);
    EXPECT_EQ(record.last.processedMessages, 125);
    EXPECT_EQ(record.last.skippedMessages, 125);
}

TEST_F(Dovecot, DownloadScanFetchesWhatTheArchiveLacks)
{
    ScanRecord record;
    // Every message outside INBOX is fetched, plus INBOX UIDs above 118. That gives 5 + 2 = 7
    // downloads, and the other 118 INBOX messages are skipped.
    IMAPScanCallbacks callbacks {
        [&](const ScanProgress& progress) { record.last = progress; },
        [&](const RemoteMessageHeader& header) { return header.folder != "INBOX" || header.uid > 118; },
        {},
        {},
        [&](const RemoteMessage& message) { record.messages.push_back(message); },
    };
    IMAPConnection(10s).loginAndScanAllMessages("127.0.0.1", server.port, server.user,
        SignInCredential::appPassword(server.password), callbacks, true);
    ASSERT_EQ(record.messages.size(), 7u);
    std::map<std::string, std::string> expected;
    for (const MailboxMessage& message : mailboxMessages())
        expected[message.folder + "\n" + message.subject] = message.bytes;
    for (const RemoteMessage& message : record.messages)
        EXPECT_TRUE(expected[message.header.folder + "\n" + message.header.subject] == message.data) << message.header.subject;
    EXPECT_EQ(record.last.downloadedMessages, 7);
    EXPECT_EQ(record.last.skippedMessages, 118);
}

TEST_F(Dovecot, ConnectionTestPassesAgainstDovecotAndRejectsOtherServers)
{
    EXPECT_NO_THROW(IMAPConnection().checkServer("localhost", server.port, 10s));

    ScriptedIMAPServer web(IMAPScript().send("HTTP/1.1 400 Bad Request\r\n\r\n"));
    // An HTTP reply in place of a greeting is rejected, with that reply's first line in the text.
    EXPECT_EQ(connectionErrorOf([&] { IMAPConnection().checkServer("127.0.0.1", web.port(), 10s); }).description(),
        "The IMAP server rejected the connection: HTTP/1.1 400 Bad Request");
    web.finish();

    ScriptedIMAPServer silent {IMAPScript()};
    // The silent server sends nothing, so the 300 ms timeout fires.
    EXPECT_EQ(connectionErrorOf([&] { IMAPConnection().checkServer("127.0.0.1", silent.port(), 300ms); }).kind(),
        IMAPConnectionError::Kind::timeout);
    silent.finish();
}

TEST_F(Dovecot, AnUntrustedServerNeverSeesTheLogin)
{
    ScriptedIMAPServer impostor(IMAPScript().send("* OK ready\r\n"), ServerCertificate::untrusted);
    IMAPScanCallbacks callbacks;
    // The failed certificate check throws PlatformError, and the empty received() below shows the
    // login never reached the impostor.
    EXPECT_THROW(IMAPConnection(10s).loginAndScanAllMessages("127.0.0.1", impostor.port(), server.user,
        SignInCredential::appPassword(server.password),
                     callbacks, true),
        PlatformError);
    impostor.finish();
    EXPECT_EQ(impostor.received(), "");
}

} // namespace
} // namespace velmora::testing
