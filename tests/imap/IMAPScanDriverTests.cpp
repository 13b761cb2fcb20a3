/*
 * Drives scanMailbox against a scripted IMAP server and checks both the exact commands it sends
 * and what it hands to its callbacks. The covered paths are folder listing, selection, UID search,
 * header fetch, chunked body download, per-item skipping, the Gmail bin check, failure and
 * cancellation. Each script pairs expected client bytes with server replies, and tags count up
 * from A0001 in the order commands go out, so every test's script also pins the command order. The
 * fixture's Recorder collects callback output, and the scan's session is closed before the server
 * confirms the script was played in full.
 */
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

// Every scan starts by listing all folders with an empty reference and the wildcard pattern.
const std::string listCommand = "LIST \"\" \"*\"\r\n";

std::string headerFetch(const std::string& tag, const std::string& uids)
{
    // The header fetch takes UID and announced size along with the date, sender and subject
    // fields, and PEEK leaves the messages unseen.
    return tag + " UID FETCH " + uids + " (UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])\r\n";
}

std::string headerReply(const std::string& tag, const std::vector<int>& uids, std::int64_t size = 100)
{
    // One untagged FETCH per UID carrying the given RFC822.SIZE, then the tagged OK that ends the
    // command.
    std::string reply;
    for (int uid : uids)
        reply += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " RFC822.SIZE "
            + std::to_string(size) + " BODY[HEADER.FIELDS (SUBJECT)] {18}\r\n" + "Subject: Mail "
            + std::to_string(uid) + "\r\n\r\n)\r\n";
    return reply + tag + " OK done\r\n";
}

std::string statusCommand(const std::string& tag, const std::string& folder)
{
    return tag + " STATUS \"" + folder + "\" (UIDVALIDITY UIDNEXT MESSAGES)\r\n";
}

std::string rawReply(const std::string& tag, int uid, const std::string& message)
{
    // The literal length comes from message.size(), so the announced count always matches the
    // bytes sent.
    return "* 1 FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(message.size()) + "}\r\n" + message + ")\r\n"
        + tag + " OK done\r\n";
}

// A server with one folder, INBOX, holding messages 1 to count of the given
// announced size, whose headers the scan has fetched by the end of the script.
IMAPScript inboxWithMessages(int count, std::int64_t size = 100)
{
    // uids feeds the SEARCH reply with a leading space before each number, and set feeds the FETCH
    // command comma-joined. For count 3 they are " 1 2 3" and "1,2,3".
    std::string uids, set;
    std::vector<int> numbers;
    for (int uid = 1; uid <= count; ++uid) {
        uids += " " + std::to_string(uid);
        set += (set.empty() ? "" : ",") + std::to_string(uid);
        numbers.push_back(uid);
    }
    // Uses tags A0001 to A0004, so any body fetch a test appends must expect A0005.
    return IMAPScript()
        .expect("A0001 " + listCommand)
        .send(lines({R"(* LIST () "/" "INBOX")", "A0001 OK"}))
        .expect("A0002 SELECT \"INBOX\"\r\n")
        .send("* " + std::to_string(count) + " EXISTS\r\nA0002 OK\r\n")
        .expect("A0003 UID SEARCH ALL\r\n")
        .send("* SEARCH" + uids + "\r\nA0003 OK\r\n")
        .expect(headerFetch("A0004", set))
        .send(headerReply("A0004", numbers, size));
}

// What a scan handed to its callbacks.
struct Recorder {
    // One entry per folder list handed over, so two scans through the same recorder add two
    // entries.
    std::vector<std::vector<ArchiveFolder>> folderLists;
    std::vector<std::int64_t> headerUIDs;
    // UIDs the scan asked about before downloading; this only fills in download mode.
    std::vector<std::int64_t> askedUIDs;
    std::vector<RemoteMessage> messages;
    std::vector<ScanProgress> progress;
    // Accepts every message unless a test replaces it, and it must be replaced before callbacks()
    // is called for the change to take effect in that scan.
    std::function<bool(const RemoteMessageHeader&)> fetch = [](const auto&) { return true; };

    // The lambdas capture this, so the Recorder must outlive any scan that uses them.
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
    // Declared before xdg so the folder exists before its path goes into the environment.
    TempFolder data;
    // Points XDG_DATA_HOME at the temp folder for the test's lifetime.
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};
    Recorder recorder;

    // Plays the script against a scan with the recorder's callbacks, or the given ones.
    std::vector<RemoteMessageHeader> scan(IMAPScript script, bool gmail, bool download, std::stop_token stop = {},
        std::optional<IMAPScanCallbacks> callbacks = std::nullopt)
    {
        ScriptedIMAPServer server(std::move(script));
        std::vector<RemoteMessageHeader> headers;
        {
            // The inner scope closes the session before finish() is checked, so every reply has
            // been consumed or abandoned by then.
            auto session = connectTo(server, stop);
            headers = scanMailbox(*session, gmail, callbacks ? *callbacks : recorder.callbacks(), download, stop);
        }
        // An empty result means the script ran to its end with every expectation met.
        EXPECT_THAT(server.finish(), IsEmpty());
        return headers;
    }
};

ScanProgress progress(std::int64_t folder, std::int64_t folders, std::string current, std::int64_t processed,
    std::int64_t total, std::int64_t downloaded, std::int64_t skipped)
{
    // Fields are positional: folder index, folder count, current name, processed, total,
    // downloaded, skipped; failed items keep their default.
    return {folder, folders, std::move(current), processed, total, downloaded, skipped};
}

TEST_F(IMAPScanDriver, AMailboxWithoutSelectableFoldersSelectsNothing)
{
    auto headers = scan(IMAPScript()
                            .expect("A0001 " + listCommand)
                            .send(lines({R"(* LIST (\Noselect) "/" "Top")", "A0001 OK"})),
        false, true);
    // Only the LIST is sent: no SELECT and no progress, though the unselectable folder is still
    // reported.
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
    // Top is not counted, so there are two folders. The total grows from 5 to 6 when Trash's
    // EXISTS is added to INBOX's. Without download every header counts as skipped, which puts the
    // skipped column in step with processed.
    EXPECT_THAT(recorder.progress,
        ElementsAre(progress(0, 2, "INBOX", 0, 5, 0, 0), progress(0, 2, "INBOX", 1, 5, 0, 1),
            progress(0, 2, "INBOX", 2, 5, 0, 2), progress(1, 2, "Trash", 2, 6, 0, 2), progress(1, 2, "Trash", 3, 6, 0, 3)));
}

TEST_F(IMAPScanDriver, DownloadFetchesWhatShouldFetchAsksFor)
{
    // Only UID 2 is wanted, so 1 and 3 are asked about but end up counted as skipped.
    recorder.fetch = [](const RemoteMessageHeader& header) { return header.uid == 2; };
    auto headers = scan(inboxWithMessages(3)
                            .expect("A0005 UID FETCH 2 (UID BODY.PEEK[])\r\n")
                            .send(rawReply("A0005", 2, "Subject: Mail 2\r\n\r\nbody\r\n")),
        false, true);
    EXPECT_EQ(headers.size(), 3u);
    EXPECT_THAT(recorder.askedUIDs, ElementsAre(1, 2, 3));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].header.uid, 2);
    EXPECT_EQ(recorder.messages[0].data, "Subject: Mail 2\r\n\r\nbody\r\n");
    // 3 processed of 3, 1 downloaded and 2 skipped.
    EXPECT_EQ(recorder.progress.back(), progress(0, 1, "INBOX", 3, 3, 1, 2));
}

TEST_F(IMAPScanDriver, BodiesComeInOneCommandPerChunkAndAMissingOneIsAskedForAgainThenSkipped)
{
    std::vector<SkippedSyncItem> skipped;
    IMAPScanCallbacks callbacks = recorder.callbacks();
    callbacks.skipSink = [&](const SkippedSyncItem& item) { skipped.push_back(item); };
    // UID 2 is absent from the chunk reply, so it alone is fetched once more, and an empty OK then
    // turns it into a skip item.
    scan(inboxWithMessages(3)
            .expect("A0005 UID FETCH 1,2,3 (UID BODY.PEEK[])\r\n")
            .send("* 1 FETCH (UID 1 BODY[] {3}\r\none)\r\n* 3 FETCH (UID 3 BODY[] {5}\r\nthree)\r\nA0005 OK\r\n")
            .expect("A0006 UID FETCH 2 (UID BODY.PEEK[])\r\n")
            .send("A0006 OK nothing\r\n"),
        false, true, {}, callbacks);
    ASSERT_EQ(recorder.messages.size(), 2u);
    EXPECT_EQ(recorder.messages[1].header.subject, "Mail 3");
    EXPECT_EQ(recorder.messages[1].data, "three");
    EXPECT_EQ(skipped, std::vector<SkippedSyncItem>(
                           {{"INBOX", 2, "The IMAP server rejected the connection: No message data returned for UID 2"}}));
    // The eighth field counts failed items, here the one unreturned message, with 2 downloaded and
    // 0 skipped.
    EXPECT_EQ(recorder.progress.back(), (ScanProgress {0, 1, "INBOX", 3, 3, 2, 0, 1}));
}

TEST_F(IMAPScanDriver, BodyChunksAreBoundedByAnnouncedSizeAndSentAhead)
{
    // 5 MB each: a chunk closes once it holds 8 MB or more, and the second
    // chunk's command goes out before the first one's bodies are read.
    scan(inboxWithMessages(3, 5 << 20)
            .expect("A0005 UID FETCH 1,2 (UID BODY.PEEK[])\r\nA0006 UID FETCH 3 (UID BODY.PEEK[])\r\n")
            .send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\n* 2 FETCH (UID 2 BODY[] {1}\r\nb)\r\nA0005 OK\r\n")
            .send("* 3 FETCH (UID 3 BODY[] {1}\r\nc)\r\nA0006 OK\r\n"),
        false, true);
    ASSERT_EQ(recorder.messages.size(), 3u);
    EXPECT_EQ(recorder.messages[2].data, "c");
}

TEST_F(IMAPScanDriver, ACutInTheMiddleOfAChunkHandsOverOnlyWholeMessages)
{
    IMAPScript script = inboxWithMessages(2)
                            .expect("A0005 UID FETCH 1,2 (UID BODY.PEEK[])\r\n")
                            .send("* 1 FETCH (UID 1 BODY[] {3}\r\none)\r\n* 2 FETCH (UID 2 BODY[] {50}\r\npart")
                            .close();
    // The second literal announces 50 bytes but the connection closes after four, so the scan
    // fails with connectionClosed.
    EXPECT_EQ(connectionErrorOf([&] { scan(script, false, true); }).kind(), IMAPConnectionError::Kind::connectionClosed);
    // The complete first message was already handed on before the cut.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].data, "one");
}

TEST_F(IMAPScanDriver, GmailSkipsItsBinAndFailsBeforeWalkingWithoutOne)
{
    auto folders = lines({R"(* LIST () "/" "INBOX")", R"(* LIST (\HasNoChildren \Trash) "/" "[Gmail]/Bin")", "A0001 OK"});
    // The X-GM-EXT-1 capability passes the check and the folders are listed again. Only INBOX is
    // then selected, so the bin is left out of the walk and the folder count.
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

    // Without X-GM-EXT-1 the scan throws before selecting any folder.
    EXPECT_THROW(scan(IMAPScript()
                          .expect("A0001 " + listCommand)
                          .send(folders)
                          .expect("A0002 CAPABILITY\r\n")
                          .send("* CAPABILITY IMAP4rev1\r\nA0002 OK\r\n"),
                     true, true),
        GmailPruneError);
    // The recorder is shared by both scans in this test, so the count covers the lists from each
    // of them.
    EXPECT_EQ(recorder.folderLists.size(), 2u) << "folders are handed over before the Bin is looked for";
}

TEST_F(IMAPScanDriver, AFailingSinkEndsTheRun)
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
    IMAPScanCallbacks callbacks = recorder.callbacks();
    // ENOSPC stands for a full disk while storing the first header.
    callbacks.headerSink = [](const RemoteMessageHeader&) { throw PlatformError(ENOSPC); };
    ScriptedIMAPServer server(script);
    {
        auto session = connectTo(server);
        EXPECT_THROW(scanMailbox(*session, false, callbacks, true, {}), PlatformError);
    }
    // The script ends at the header reply, so no SELECT of Later may follow the throw.
    EXPECT_THAT(server.finish(), IsEmpty());
}

// Regression: one message over the ceiling, or one folder whose name cannot
// be sent or that the server refuses, used to end every later sync at the
// same place.
TEST_F(IMAPScanDriver, OneBadMessageOrFolderIsSkippedAndReportedWhileTheRestIsArchived)
{
    std::vector<SkippedSyncItem> skipped;
    std::vector<std::string> finished;
    std::vector<std::pair<std::string, IMAPFolderStatus>> planned;
    IMAPScanCallbacks callbacks = recorder.callbacks();
    callbacks.planFolder = [&](const std::string& folder, const IMAPFolderStatus& status) {
        planned.emplace_back(folder, status);
        // Same is reported as already complete with 4 messages, so it is never selected and its 4
        // count as skipped.
        return ScanFolderPlan {folder == "Same", 4};
    };
    callbacks.beginFolder = [](const std::string&, const IMAPSelectedFolder& selected) {
        // Matches the SELECT reply below: 3 EXISTS, UIDVALIDITY 7 and UIDNEXT 4.
        EXPECT_EQ(selected, (IMAPSelectedFolder {3, 7, 4}));
        // UID 1 is already archived, so the header fetch asks only for 2 and 3, and Later's search
        // that finds only UID 1 leads to no fetch at all.
        return ScanFolderStart {{1}, std::nullopt, 1};
    };
    callbacks.finishFolder = [&](const std::string& folder, const IMAPSelectedFolder&, std::int64_t) {
        finished.push_back(folder);
    };
    callbacks.skipSink = [&](const SkippedSyncItem& item) { skipped.push_back(item); };
    // The explicit length keeps the NUL byte, which a C-string constructor would cut off.
    std::string nulName("Bad\0Name", 8);
    scan(IMAPScript()
            .expect("A0001 " + listCommand)
            .send(lines({R"(* LIST () "/" "INBOX")", "* LIST () \"/\" \"" + nulName + "\"", R"(* LIST () "/" "Gone")",
                R"(* LIST () "/" "Same")", R"(* LIST () "/" "Later")", "A0001 OK"}))
            // Every STATUS goes out before any reply is read; the unsendable name is left out.
            .expect(statusCommand("A0002", "INBOX") + statusCommand("A0003", "Gone") + statusCommand("A0004", "Same")
                + statusCommand("A0005", "Later"))
            .send("* STATUS INBOX (MESSAGES 3 UIDNEXT 4 UIDVALIDITY 7)\r\nA0002 OK\r\nA0003 NO no such folder\r\n"
                  "* STATUS \"Same\" (MESSAGES 4 UIDNEXT 5 UIDVALIDITY 7)\r\nA0004 OK\r\n"
                  "* STATUS \"Other\" (MESSAGES 9 UIDNEXT 9 UIDVALIDITY 7)\r\nA0005 OK\r\n")
            .expect("A0006 SELECT \"INBOX\"\r\n")
            .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\nA0006 OK\r\n")
            .expect("A0007 UID SEARCH ALL\r\n")
            .send("* SEARCH 3 1 2\r\nA0007 OK\r\n")
            .expect(headerFetch("A0008", "2,3"))
            .send("* 2 FETCH (UID 2 RFC822.SIZE 104857601 BODY[HEADER.FIELDS (SUBJECT)] {15}\r\nSubject: Huge\r\n)\r\n"
                + headerReply("A0008", {3}))
            .expect("A0009 UID FETCH 3 (UID BODY.PEEK[])\r\n")
            .send(rawReply("A0009", 3, "Subject: Mail 3\r\n\r\nbody\r\n"))
            .expect("A0010 SELECT \"Gone\"\r\n")
            .send("A0010 NO [NONEXISTENT] Mailbox doesn't exist\r\n")
            .expect("A0011 SELECT \"Later\"\r\n")
            .send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 4] ok\r\nA0011 OK\r\n")
            .expect("A0012 UID SEARCH ALL\r\n")
            .send("* SEARCH 1\r\nA0012 OK\r\n"),
        false, true, {}, callbacks);
    ASSERT_EQ(planned.size(), 5u);
    // Built from the STATUS reply's UIDVALIDITY, UIDNEXT and MESSAGES, in that order.
    EXPECT_EQ(planned[0].second, (IMAPFolderStatus {7, 4, 3}));
    EXPECT_EQ(planned[1].second, IMAPFolderStatus {}) << "a name that cannot be sent gets no STATUS";
    EXPECT_EQ(planned[2].second, IMAPFolderStatus {}) << "a refused STATUS tells nothing";
    EXPECT_EQ(planned[4].second, IMAPFolderStatus {}) << "a reply about another folder is not taken";
    ASSERT_EQ(skipped.size(), 3u);
    // UID 2's announced size makes it a skip item; its body is never fetched while UID 3 is still
    // downloaded.
    EXPECT_EQ(skipped[0], (SkippedSyncItem {"INBOX", 2, "Message is too large to archive safely (104857601 bytes)."}));
    EXPECT_EQ(skipped[1].folder, nulName);
    // The NUL name never reaches the server and is reported at folder level with UID 0.
    EXPECT_EQ(skipped[1].uid, 0);
    EXPECT_EQ(skipped[2].folder, "Gone");
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].header.uid, 3);
    // INBOX had a skip and Gone was refused, so only Later was walked without a gap.
    EXPECT_THAT(finished, ElementsAre("Later")) << "a folder with a skipped message is walked again next time";
    const ScanProgress& last = recorder.progress.back();
    EXPECT_EQ(last.downloadedMessages, 1);
    // Three failed items: the oversized message, the unsendable name and the refused SELECT.
    EXPECT_EQ(last.skippedMessages, 1 + 4 + 1) << "already archived in INBOX, Same and Later";
    EXPECT_EQ(last.failedItems, 3);
}

TEST_F(IMAPScanDriver, CancellationStopsBeforeTheNextHeader)
{
    std::stop_source stop;
    // Stopping inside the fetch callback of the first header lets the scan see the request before
    // it moves to the next one.
    recorder.fetch = [&](const RemoteMessageHeader&) {
        stop.request_stop();
        return false;
    };
    EXPECT_THROW(scan(inboxWithMessages(2),
                     false, true, stop.get_token()),
        CancellationError);
    // Both headers arrived in one reply, yet only UID 1 reached the sink.
    EXPECT_THAT(recorder.headerUIDs, ElementsAre(1));
}

TEST(IMAPConnectionGmailHosts, AreRecognisedWhateverTheirCase)
{
    // The match ignores case, and a name that only starts with a Gmail host is not taken as one.
    EXPECT_TRUE(IMAPConnection::isGmailHost("imap.gmail.com"));
    EXPECT_TRUE(IMAPConnection::isGmailHost("IMAP.GoogleMail.com"));
    EXPECT_FALSE(IMAPConnection::isGmailHost("imap.gmail.com.example.net"));
    EXPECT_FALSE(IMAPConnection::isGmailHost("imap.virginmedia.com"));
}

} // namespace
} // namespace velmora::testing
