#include "IMAPTestSupport.h"

#include "imap/Cancellation.h"
#include "imap/IMAPConnection.h"
#include "imap/IMAPScanDriver.h"
#include "model/GmailPruneError.h"
#include "support/TempFolder.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string listCommand = "LIST \"\" \"*\"\r\n";

std::string headerFetch(const std::string& tag, const std::string& uids)
{
    return tag + " UID FETCH " + uids + " (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])\r\n";
}

std::string headerReply(const std::string& tag, const std::vector<int>& uids)
{
    std::string reply;
    for (int uid : uids)
        reply += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " BODY[HEADER.FIELDS (SUBJECT)] {18}\r\n"
            + "Subject: Mail " + std::to_string(uid) + "\r\n\r\n)\r\n";
    return reply + tag + " OK done\r\n";
}

std::string rawReply(const std::string& tag, int uid, const std::string& message)
{
    return "* 1 FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(message.size()) + "}\r\n" + message + ")\r\n"
        + tag + " OK done\r\n";
}

// What a scan handed to its callbacks.
struct Recorder {
    std::vector<std::vector<ArchiveFolder>> folderLists;
    std::vector<std::int64_t> headerUIDs;
    std::vector<std::int64_t> askedUIDs;
    std::vector<RemoteMessage> messages;
    std::vector<ScanProgress> progress;
    std::function<bool(const RemoteMessageHeader&)> fetch = [](const auto&) { return true; };

    IMAPScanCallbacks callbacks()
    {
        return {
            [this](const ScanProgress& p) { progress.push_back(p); },
            [this](const RemoteMessageHeader& h) { askedUIDs.push_back(h.uid); return fetch(h); },
            [this](const std::vector<ArchiveFolder>& f) { folderLists.push_back(f); },
            [this](const RemoteMessageHeader& h) { headerUIDs.push_back(h.uid); },
            [this](const RemoteMessage& m) { messages.push_back(m); },
        };
    }
};

class IMAPScanDriver : public ::testing::Test {
protected:
    TempFolder data;
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};
    Recorder recorder;

    std::vector<RemoteMessageHeader> scan(IMAPScript script, bool gmail, bool download, std::stop_token stop = {})
    {
        ScriptedIMAPServer server(std::move(script));
        std::vector<RemoteMessageHeader> headers;
        {
            auto session = connectTo(server, stop);
            headers = scanMailbox(*session, gmail, recorder.callbacks(), download, stop);
        }
        EXPECT_THAT(server.finish(), IsEmpty());
        return headers;
    }
};

ScanProgress progress(std::int64_t folder, std::int64_t folders, std::string current, std::int64_t processed,
    std::int64_t total, std::int64_t downloaded, std::int64_t skipped)
{
    return {folder, folders, std::move(current), processed, total, downloaded, skipped};
}

TEST_F(IMAPScanDriver, AMailboxWithoutSelectableFoldersSelectsNothing)
{
    auto headers = scan(IMAPScript()
                            .expect("A0001 " + listCommand)
                            .send(lines({R"(* LIST (\Noselect) "/" "Top")", "A0001 OK"})),
        false, true);
    EXPECT_THAT(headers, IsEmpty());
    EXPECT_THAT(recorder.folderLists, ElementsAre(ElementsAre(ArchiveFolder {"Top", "/", false})));
    EXPECT_THAT(recorder.progress, IsEmpty());
}

TEST_F(IMAPScanDriver, HeaderOnlyWalksEveryFolderIncludingANonGmailBin)
{
    auto headers = scan(IMAPScript()
                            .expect("A0001 " + listCommand)
                            .send(lines({R"(* LIST () "/" "INBOX")", R"(* LIST (\Noselect) "/" "Top")",
                                R"(* LIST (\Trash) "/" "Trash")", "A0001 OK"}))
                            .expect("A0002 SELECT \"INBOX\"\r\n")
                            .send("* 5 EXISTS\r\nA0002 OK\r\n")
                            .expect("A0003 UID SEARCH ALL\r\n")
                            .send("* SEARCH 1 2\r\nA0003 OK\r\n")
                            .expect(headerFetch("A0004", "1,2"))
                            .send(headerReply("A0004", {1, 2}))
                            .expect("A0005 SELECT \"Trash\"\r\n")
                            .send("* 1 EXISTS\r\nA0005 OK\r\n")
                            .expect("A0006 UID SEARCH ALL\r\n")
                            .send("* SEARCH 9\r\nA0006 OK\r\n")
                            .expect(headerFetch("A0007", "9"))
                            .send(headerReply("A0007", {9})),
        false, false);
    ASSERT_EQ(headers.size(), 3u);
    EXPECT_EQ(headers[2].folder, "Trash");
    EXPECT_THAT(recorder.headerUIDs, ElementsAre(1, 2, 9));
    EXPECT_THAT(recorder.askedUIDs, IsEmpty());
    EXPECT_THAT(recorder.progress,
        ElementsAre(progress(0, 2, "INBOX", 0, 5, 0, 0), progress(0, 2, "INBOX", 1, 5, 0, 1),
            progress(0, 2, "INBOX", 2, 5, 0, 2), progress(1, 2, "Trash", 2, 6, 0, 2), progress(1, 2, "Trash", 3, 6, 0, 3)));
}

TEST_F(IMAPScanDriver, DownloadFetchesWhatShouldFetchAsksForBetweenHeaderBatches)
{
    recorder.fetch = [](const RemoteMessageHeader& header) { return header.uid == 2; };
    auto headers = scan(IMAPScript()
                            .expect("A0001 " + listCommand)
                            .send(lines({R"(* LIST () "/" "INBOX")", "A0001 OK"}))
                            .expect("A0002 SELECT \"INBOX\"\r\n")
                            .send("* 3 EXISTS\r\nA0002 OK\r\n")
                            .expect("A0003 UID SEARCH ALL\r\n")
                            .send("* SEARCH 1 2 3\r\nA0003 OK\r\n")
                            .expect(headerFetch("A0004", "1,2,3"))
                            .send(headerReply("A0004", {1, 2, 3}))
                            .expect("A0005 UID FETCH 2 (UID BODY.PEEK[])\r\n")
                            .send(rawReply("A0005", 2, "Subject: Mail 2\r\n\r\nbody\r\n")),
        false, true);
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_THAT(recorder.askedUIDs, ElementsAre(1, 2, 3));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].header.uid, 2);
    EXPECT_EQ(recorder.messages[0].data, "Subject: Mail 2\r\n\r\nbody\r\n");
    EXPECT_EQ(recorder.progress.back(), progress(0, 1, "INBOX", 3, 3, 1, 2));
}

TEST_F(IMAPScanDriver, GmailSkipsItsBinAndFailsBeforeWalkingWithoutOne)
{
    auto folders = lines({R"(* LIST () "/" "INBOX")", R"(* LIST (\HasNoChildren \Trash) "/" "[Gmail]/Bin")", "A0001 OK"});
    scan(IMAPScript()
             .expect("A0001 " + listCommand)
             .send(folders)
             .expect("A0002 CAPABILITY\r\n")
             .send("* CAPABILITY IMAP4rev1 X-GM-EXT-1\r\nA0002 OK\r\n")
             .expect("A0003 " + listCommand)
             .send(lines({R"(* LIST () "/" "INBOX")", R"(* LIST (\Trash) "/" "[Gmail]/Bin")", "A0003 OK"}))
             .expect("A0004 SELECT \"INBOX\"\r\n")
             .send("* 0 EXISTS\r\nA0004 OK\r\n")
             .expect("A0005 UID SEARCH ALL\r\n")
             .send("* SEARCH\r\nA0005 OK\r\n"),
        true, true);
    EXPECT_THAT(recorder.progress, ElementsAre(progress(0, 1, "INBOX", 0, 0, 0, 0)));

    EXPECT_THROW(scan(IMAPScript()
                          .expect("A0001 " + listCommand)
                          .send(folders)
                          .expect("A0002 CAPABILITY\r\n")
                          .send("* CAPABILITY IMAP4rev1\r\nA0002 OK\r\n"),
                     true, true),
        GmailPruneError);
    EXPECT_EQ(recorder.folderLists.size(), 2u) << "folders are handed over before the Bin is looked for";
}

TEST_F(IMAPScanDriver, AFailingSinkOrAnOversizedMessageEndsTheRun)
{
    IMAPScript script = IMAPScript()
                            .expect("A0001 " + listCommand)
                            .send(lines({R"(* LIST () "/" "INBOX")", R"(* LIST () "/" "Later")", "A0001 OK"}))
                            .expect("A0002 SELECT \"INBOX\"\r\n")
                            .send("* 2 EXISTS\r\nA0002 OK\r\n")
                            .expect("A0003 UID SEARCH ALL\r\n")
                            .send("* SEARCH 1 2\r\nA0003 OK\r\n")
                            .expect(headerFetch("A0004", "1,2"))
                            .send(headerReply("A0004", {1, 2}));
    IMAPScript oversized = script;
    oversized.expect("A0005 UID FETCH 1 (UID BODY.PEEK[])\r\n").send("* 1 FETCH (UID 1 BODY[] {104857601}\r\n");
    EXPECT_EQ(connectionErrorOf([&] { scan(oversized, false, true); }).kind(), IMAPConnectionError::Kind::messageTooLarge);

    recorder = Recorder();
    auto original = recorder.callbacks();
    IMAPScanCallbacks callbacks = original;
    callbacks.headerSink = [](const RemoteMessageHeader&) { throw PlatformError(ENOSPC); };
    ScriptedIMAPServer server(script);
    {
        auto session = connectTo(server);
        EXPECT_THROW(scanMailbox(*session, false, callbacks, true, {}), PlatformError);
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST_F(IMAPScanDriver, CancellationStopsBeforeTheNextHeader)
{
    std::stop_source stop;
    recorder.fetch = [&](const RemoteMessageHeader&) {
        stop.request_stop();
        return false;
    };
    EXPECT_THROW(scan(IMAPScript()
                          .expect("A0001 " + listCommand)
                          .send(lines({R"(* LIST () "/" "INBOX")", "A0001 OK"}))
                          .expect("A0002 SELECT \"INBOX\"\r\n")
                          .send("* 2 EXISTS\r\nA0002 OK\r\n")
                          .expect("A0003 UID SEARCH ALL\r\n")
                          .send("* SEARCH 1 2\r\nA0003 OK\r\n")
                          .expect(headerFetch("A0004", "1,2"))
                          .send(headerReply("A0004", {1, 2})),
                     false, true, stop.get_token()),
        CancellationError);
    EXPECT_THAT(recorder.headerUIDs, ElementsAre(1));
}

TEST(IMAPConnectionGmailHosts, AreRecognisedWhateverTheirCase)
{
    EXPECT_TRUE(IMAPConnection::isGmailHost("imap.gmail.com"));
    EXPECT_TRUE(IMAPConnection::isGmailHost("IMAP.GoogleMail.com"));
    EXPECT_FALSE(IMAPConnection::isGmailHost("imap.gmail.com.example.net"));
    EXPECT_FALSE(IMAPConnection::isGmailHost("imap.virginmedia.com"));
}

} // namespace
} // namespace velmora::testing
