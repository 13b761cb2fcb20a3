/*
 * Tests IMAPSession's mailbox commands against a scripted server: login, LIST discovery, SELECT,
 * UID SEARCH, header and body fetches, Message-ID search, the Gmail trash label and finding the
 * Gmail Bin. Most tests go through converse, which connects, runs a lambda on the session and then
 * uses finish to check that the client sent exactly the scripted commands. Tags count up from
 * A0001 within each session, so every script spells out the tags it expects. The fixture points
 * XDG_DATA_HOME at a temporary folder, so anything written under the data folder lands there.
 */
#include "IMAPTestSupport.h"

#include "imap/IMAPFolderReport.h"
#include "model/GmailPruneError.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Plays a script, runs the operations against it and checks the client sent
// exactly what the script expects and nothing more.
template <typename Operations>
void converse(IMAPScript script, Operations&& operations)
{
    // The session is scoped to the inner block, so it is destroyed before finish reports any
    // departure from the script.
    ScriptedIMAPServer server(std::move(script));
    {
        auto session = connectTo(server);
        operations(*session);
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

class IMAPMailboxOperations : public ::testing::Test {
protected:
    TempFolder data;
    // Built after data, whose path it reads.
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};
};

TEST_F(IMAPMailboxOperations, LoginQuotesItsArgumentsAndIgnoresTheGreeting)
{
    // The greeting is sent but never checked by login. Both arguments are quoted, so the
    // password's quote and backslash gain backslashes.
    converse(IMAPScript()
                 .send(greeting)
                 .expect("A0001 LOGIN \"user@example.com\" \"pa\\\"ss\\\\word\"\r\n")
                 .send("A0001 OK [CAPABILITY IMAP4rev1] Logged in\r\n"),
        [](IMAPSession& session) { session.login("user@example.com", "pa\"ss\\word"); });
}

TEST_F(IMAPMailboxOperations, RejectedLoginCarriesTheServerLine)
{
    converse(IMAPScript()
                 .send(greeting)
                 .expect("A0001 LOGIN \"user\" \"wrong\"\r\n")
                 .send("A0001 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n"),
        [](IMAPSession& session) {
            auto error = connectionErrorOf([&] { session.login("user", "wrong"); });
            // The whole tagged NO line follows the fixed prefix.
            EXPECT_EQ(error.description(), "IMAP login failed: A0001 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)");
        });
}

TEST_F(IMAPMailboxOperations, ValuesWithLineBreaksAreNeverSent)
{
    // The script only greets, so any bytes written at all would show up in received.
    ScriptedIMAPServer server(IMAPScript().send(greeting));
    {
        auto session = connectTo(server);
        auto unsafe = IMAPConnectionError::Kind::unsafeArgument;
        EXPECT_EQ(connectionErrorOf([&] { session->login("user", "secret\r\nA0002 DELETE INBOX"); }).kind(), unsafe);
        EXPECT_EQ(connectionErrorOf([&] { session->login("us\ner", "secret"); }).kind(), unsafe);
        EXPECT_EQ(connectionErrorOf([&] { session->selectMailbox("Inbox\rX"); }).kind(), unsafe);
        // A length of 7 keeps the NUL and the x after it.
        EXPECT_EQ(connectionErrorOf([&] { session->searchMessageID(std::string("<a@b>\0x", 7)); }).kind(), unsafe);
        // Raw transport commands are checked too, not only the arguments built through quoting.
        EXPECT_EQ(connectionErrorOf([&] { session->transport().command("NOOP\r\nA0009 LOGOUT"); }).kind(), unsafe);
    }
    server.finish();
    // Nothing reached the server, not even the harmless part of a value before its line break.
    EXPECT_EQ(server.received(), "");
}

TEST_F(IMAPMailboxOperations, DiscoveryReturnsFoldersInReplyOrderAndWritesTheReport)
{
    // The first LIST round goes through discoverMailboxes. It keeps \Noselect folders but marks
    // them not selectable, and it reads the {9} literal's next line as the name, 9 bytes for Café
    // Bar. The second round goes through listMailboxes, which returns only selectable names.
    converse(IMAPScript()
                 .expect("A0001 LIST \"\" \"*\"\r\n")
                 .send(lines({R"(* LIST (\HasNoChildren) "/" "INBOX")", R"(* LIST (\Noselect \HasChildren) "/" "Work")",
                     R"(* LIST (\HasNoChildren) "/" "Work/2024")", R"(* LIST () "/" {9})", "Caf\xc3\xa9 Bar",
                     "A0001 OK LIST completed"}))
                 .expect("A0002 LIST \"\" \"*\"\r\n")
                 .send(lines({R"(* LIST () "/" "INBOX")", R"(* LIST (\Noselect) "/" "Work")", "A0002 OK done"})),
        [](IMAPSession& session) {
            IMAPFolderReport report;
            // Discovery writes its LIST lines and their interpretations into this report while the
            // pointer is set.
            session.setFolderReport(&report);
            EXPECT_THAT(session.discoverMailboxes(),
                ElementsAre(ArchiveFolder {"INBOX", "/", true}, ArchiveFolder {"Work", "/", false},
                    ArchiveFolder {"Work/2024", "/", true}, ArchiveFolder {"Caf\xc3\xa9 Bar", "/", true}));
            EXPECT_THAT(report.text(), HasSubstr("Interpreted folder: Caf\xc3\xa9 Bar\n"));
            // The pointer is cleared before report goes out of scope at the end of the lambda.
            session.setFolderReport(nullptr);
            EXPECT_THAT(session.listMailboxes(), ElementsAre("INBOX"));
        });
}

TEST_F(IMAPMailboxOperations, RefusedListFailsWithItsLineButIsStillReported)
{
    // A BAD reply throws with its line, yet the LIST command is already in the report.
    converse(IMAPScript().expect("A0001 LIST \"\" \"*\"\r\n").send("A0001 BAD not now\r\n"), [](IMAPSession& session) {
        IMAPFolderReport report;
        session.setFolderReport(&report);
        auto error = connectionErrorOf([&] { session.discoverMailboxes(); });
        EXPECT_EQ(error.description(), "The IMAP server rejected the connection: A0001 BAD not now");
        EXPECT_THAT(report.text(), HasSubstr("Command: LIST"));
        session.setFolderReport(nullptr);
    });
}

TEST_F(IMAPMailboxOperations, SelectReturnsTheFirstExistsCount)
{
    struct Case {
        std::vector<std::string> reply;
        std::int64_t count;
    };
    // The first well-formed EXISTS line wins, so 17 beats the later 18, and with none the count is
    // 0. Lower-case exists and '* x EXISTS' are skipped, extra spaces are tolerated, giving 9, and
    // counts above 32 bits are kept.
    const std::vector<Case> cases = {
        {{"* FLAGS (\\Seen)", "* 2 RECENT", "* 17 EXISTS", "* 18 EXISTS", "A0001 OK [READ-WRITE] done"}, 17},
        {{"* 0 EXISTS", "A0001 OK done"}, 0},
        {{"* OK [UIDVALIDITY 3] ok", "A0001 OK done"}, 0},
        {{"* 5 exists", "* x EXISTS", "*  9  EXISTS", "A0001 OK done"}, 9},
        {{"* 4294967296 EXISTS", "A0001 OK done"}, 4294967296},
    };
    for (const Case& c : cases) {
        // Each case runs through its own converse and session, so every SELECT is tagged A0001;
        // the quotes in the mailbox name are escaped in the command.
        converse(IMAPScript().expect("A0001 SELECT \"Sent \\\"Items\\\"\"\r\n").send(lines(c.reply)),
            [&](IMAPSession& session) { EXPECT_EQ(session.selectMailbox("Sent \"Items\""), c.count); });
    }
}

TEST_F(IMAPMailboxOperations, RefusedSelectFailsWithItsLine)
{
    converse(IMAPScript().expect("A0001 SELECT \"Gone\"\r\n").send("A0001 NO [NONEXISTENT] Unknown\r\n"),
        [](IMAPSession& session) {
            // detail is the server's tagged line alone, without the description's prefix.
            EXPECT_EQ(connectionErrorOf([&] { session.selectMailbox("Gone"); }).detail(), "A0001 NO [NONEXISTENT] Unknown");
        });
}

// A SEARCH reply listing UIDs first through last on one line, followed by the tagged OK.
std::string searchReply(const std::string& tag, int first, int last)
{
    std::string line = "* SEARCH";
    for (int uid = first; uid <= last; ++uid)
        line += " " + std::to_string(uid);
    return lines({line, tag + " OK SEARCH completed"});
}

// The header FETCH command for a run of UIDs joined by commas, such as 1,2,3 for first 1 and last
// 3.
std::string fetchCommand(const std::string& tag, int first, int last)
{
    std::string set;
    for (int uid = first; uid <= last; ++uid)
        set += (uid == first ? "" : ",") + std::to_string(uid);
    return tag + " UID FETCH " + set + " (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])\r\n";
}

// One header FETCH response per UID, each with the Subject Message n and an exact literal size,
// followed by the tagged OK.
std::string fetchReply(const std::string& tag, int first, int last)
{
    std::string reply;
    for (int uid = first; uid <= last; ++uid) {
        std::string block = "Subject: Message " + std::to_string(uid) + "\r\n\r\n";
        reply += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid)
            + " BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {" + std::to_string(block.size()) + "}\r\n" + block + ")\r\n";
    }
    return reply + tag + " OK FETCH completed\r\n";
}

TEST_F(IMAPMailboxOperations, HeadersAreFetchedFiftyUIDsPerCommand)
{
    // The 120 UIDs are fetched in runs of 50, 50 and 20, each under the next tag. The batch
    // callback sees each run as it arrives, and the full list is still returned.
    converse(IMAPScript()
                 .expect("A0001 UID SEARCH ALL\r\n")
                 .send(searchReply("A0001", 1, 120))
                 .expect(fetchCommand("A0002", 1, 50))
                 .send(fetchReply("A0002", 1, 50))
                 .expect(fetchCommand("A0003", 51, 100))
                 .send(fetchReply("A0003", 51, 100))
                 .expect(fetchCommand("A0004", 101, 120))
                 .send(fetchReply("A0004", 101, 120)),
        [](IMAPSession& session) {
            std::vector<std::size_t> batchSizes;
            // A limit of 0 means no limit, so all 120 UIDs are fetched.
            auto headers = session.fetchRecentHeaders(0, "INBOX", [&](const auto& batch) { batchSizes.push_back(batch.size()); });
            EXPECT_THAT(batchSizes, ElementsAre(50, 50, 20));
            ASSERT_EQ(headers.size(), 120u);
            EXPECT_EQ(headers[119].uid, 120);
            EXPECT_EQ(headers[119].subject, "Message 120");
            EXPECT_EQ(headers[119].folder, "INBOX");
        });
}

TEST_F(IMAPMailboxOperations, ALimitKeepsTheLastUIDsAndNoUIDsMeansNoFetch)
{
    // A limit of 30 fetches only the highest UIDs, 91 to 120. An empty SEARCH line and a refused
    // SEARCH both yield no headers and send no FETCH.
    converse(IMAPScript()
                 .expect("A0001 UID SEARCH ALL\r\n")
                 .send(searchReply("A0001", 1, 120))
                 .expect(fetchCommand("A0002", 91, 120))
                 .send(fetchReply("A0002", 91, 120))
                 .expect("A0003 UID SEARCH ALL\r\n")
                 .send("* SEARCH\r\nA0003 OK nothing\r\n")
                 .expect("A0004 UID SEARCH ALL\r\n")
                 .send("A0004 NO no search line at all\r\n"),
        [](IMAPSession& session) {
            EXPECT_EQ(session.fetchRecentHeaders(30, "INBOX").size(), 30u);
            EXPECT_THAT(session.fetchRecentHeaders(0, "INBOX"), IsEmpty());
            EXPECT_THAT(session.fetchRecentHeaders(0, "INBOX"), IsEmpty());
        });
}

TEST_F(IMAPMailboxOperations, ARefusedHeaderFetchOrAFailingBatchHandlerEndsTheOperation)
{
    // A NO to the FETCH throws with its line. When the batch handler throws after the first 50,
    // the FETCH for UIDs 51 to 60 is never sent.
    converse(IMAPScript()
                 .expect("A0001 UID SEARCH ALL\r\n")
                 .send(searchReply("A0001", 1, 2))
                 .expect(fetchCommand("A0002", 1, 2))
                 .send("A0002 NO [SERVERBUG] oops\r\n")
                 .expect("A0003 UID SEARCH ALL\r\n")
                 .send(searchReply("A0003", 1, 60))
                 .expect(fetchCommand("A0004", 1, 50))
                 .send(fetchReply("A0004", 1, 50)),
        [](IMAPSession& session) {
            EXPECT_EQ(connectionErrorOf([&] { session.fetchRecentHeaders(0, "INBOX"); }).detail(), "A0002 NO [SERVERBUG] oops");
            // The handler throws its own error kind, which arrives at the caller unchanged.
            auto failing = [](const auto&) { throw IMAPConnectionError::timeout(); };
            EXPECT_EQ(connectionErrorOf([&] { session.fetchRecentHeaders(0, "INBOX", failing); }).kind(),
                IMAPConnectionError::Kind::timeout);
        });
}

// A single body FETCH response whose literal is sized to message, followed by the tagged OK.
std::string rawReply(const std::string& tag, int uid, const std::string& message)
{
    return "* 1 FETCH (UID " + std::to_string(uid) + " BODY[] {" + std::to_string(message.size()) + "}\r\n" + message
        + ")\r\n" + tag + " OK FETCH completed\r\n";
}

TEST_F(IMAPMailboxOperations, RawFetchReturnsTheLiteralBytesExactly)
{
    // A tagged OK line and a bare LF inside the body must not end the reply early; only the
    // literal's size decides where the body ends.
    std::string message = "Subject: tricky\r\n\r\nA0001 OK inside the body\r\nbare\nLF\r\n\x00\xff binary";
    // The explicit length of 4 keeps the NUL in the appended text.
    message += std::string("\0end", 4);
    // The UID is above 32 bits, and the reply is split in the middle of the literal, so the body
    // must be joined across separate sends.
    converse(IMAPScript()
                 .expect("A0001 UID FETCH 4294967300 (UID BODY.PEEK[])\r\n")
                 .sendPieces({"* 1 FETCH (UID 4294967300 BODY[] {" + std::to_string(message.size()) + "}\r\n",
                     message.substr(0, 20), message.substr(20) + ")\r\nA0001 OK FETCH completed\r\n"}),
        [&](IMAPSession& session) { EXPECT_EQ(session.fetchRawMessage(4294967300), message); });
}

TEST_F(IMAPMailboxOperations, RawFetchWithoutALiteralOrRefusedFails)
{
    converse(IMAPScript()
                 .expect("A0001 UID FETCH 7 (UID BODY.PEEK[])\r\n")
                 .send("* 1 FETCH (UID 7 BODY[] \"Subject: quoted\")\r\nA0001 OK done\r\n")
                 .expect("A0002 UID FETCH 8 (UID BODY.PEEK[])\r\n")
                 .send("* 2 FETCH (UID 8 BODY[] {x})\r\nA0002 NO [EXPUNGEISSUED] gone\r\n"),
        [](IMAPSession& session) {
            // A quoted string instead of a {n} literal counts as no data, even though a tagged OK
            // follows.
            EXPECT_EQ(connectionErrorOf([&] { session.fetchRawMessage(7); }).description(),
                "The IMAP server rejected the connection: No message data returned for UID 7");
            // The tagged NO line is what the error carries, even though the malformed {x} came
            // first.
            EXPECT_EQ(connectionErrorOf([&] { session.fetchRawMessage(8); }).detail(), "A0002 NO [EXPUNGEISSUED] gone");
        });
}

TEST_F(IMAPMailboxOperations, BodiesOfABatchArriveOneByOneWhateverComesBetweenThem)
{
    // Within one batch, the untagged EXISTS and a FETCH with only FLAGS are passed over, and the
    // UID may follow the body. The tagged-looking line inside the first body is plain data. UID 2
    // never arrives, so it is returned as missing.
    std::string first = "Subject: one\r\n\r\nA0001 OK not the end\r\n", third = "Subject: three\r\n\r\n3";
    converse(IMAPScript()
                 .expect("A0001 UID FETCH 1,2,3 (UID BODY.PEEK[])\r\n")
                 .sendPieces({"* 1 FETCH (UID 1 BODY[] {" + std::to_string(first.size()) + "}\r\n" + first.substr(0, 9),
                     first.substr(9) + ")\r\n* 9 EXISTS\r\n* 1 FETCH (FLAGS (\\Seen))\r\n",
                     // The UID item may follow the body.
                     "* 3 FETCH (BODY[] {" + std::to_string(third.size()) + "}\r\n" + third + " UID 3)\r\n",
                     "A0001 OK done\r\n"})
                 .expect("A0002 UID FETCH 4,5 (UID BODY.PEEK[])\r\n")
                 .send("* 4 FETCH (UID 4 BODY[] {1}\r\nx)\r\nA0002 NO [EXPUNGEISSUED] some are gone\r\n"),
        [&](IMAPSession& session) {
            std::vector<std::pair<std::int64_t, std::string>> received;
            // Each body is handed to this callback as it arrives, together with its UID.
            auto keep = [&](std::int64_t uid, ByteString data) { received.emplace_back(uid, std::move(data)); };
            EXPECT_THAT(session.fetchRawMessages({1, 2, 3}, keep), ElementsAre(2)) << "UID 2 never came";
            EXPECT_THAT(received, ElementsAre(std::pair<std::int64_t, std::string>(1, first),
                                      std::pair<std::int64_t, std::string>(3, third)));
            // Under a NO, the body for UID 4 is still delivered, and 5 is returned as missing
            // instead of being thrown.
            EXPECT_THAT(session.fetchRawMessages({4, 5}, keep), ElementsAre(5)) << "a refusal leaves the rest to ask for";
        });
}

TEST_F(IMAPMailboxOperations, ChunksArePipelinedAndTheirBodiesMayArriveInterleaved)
{
    // The second command is sent before any reply is read, and a server that
    // runs both at once may send the second's bodies before the first's end.
    converse(IMAPScript()
                 .expect("A0001 UID FETCH 1,2 (UID BODY.PEEK[])\r\nA0002 UID FETCH 3 (UID BODY.PEEK[])\r\n")
                 .send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\n* 3 FETCH (UID 3 BODY[] {1}\r\nc)\r\n* 7 EXISTS\r\n"
                       "A0001 OK done\r\n")
                 .expect("A0003 UID FETCH 4 (UID BODY.PEEK[])\r\n")
                 .send("A0002 OK done\r\n* 4 FETCH (UID 4 BODY[] {1}\r\nd)\r\nA0003 OK done\r\n"),
        [&](IMAPSession& session) {
            std::vector<std::int64_t> received;
            // The three chunks take tags A0001 to A0003. The first two commands go out together,
            // A0003 only after A0001 completes, and UID 3's body is delivered even though it
            // arrives inside A0001's reply.
            auto missing = session.fetchRawMessageChunks(
                {{1, 2}, {3}, {4}}, [&](std::int64_t uid, ByteString) { received.push_back(uid); });
            EXPECT_THAT(received, ElementsAre(1, 3, 4));
            EXPECT_THAT(missing, ElementsAre(2));
        });
}

TEST_F(IMAPMailboxOperations, ABatchReplyWithAMessageNotAskedForOrSentTwiceEndsTheConnection)
{
    // Each variant's second response names UID 9, repeats UID 1, or carries no UID at all.
    for (const std::string& uids : {std::string("UID 9"), std::string("UID 1"), std::string("FLAGS ()")}) {
        // The first body is fine; the second names a UID not asked for, or one already sent, or none.
        converse(IMAPScript()
                     .expect("A0001 UID FETCH 1,2 (UID BODY.PEEK[])\r\n")
                     .send("* 1 FETCH (UID 1 BODY[] {1}\r\na)\r\n* 2 FETCH (" + uids + " BODY[] {1}\r\nb)\r\n"),
            [&](IMAPSession& session) {
                int delivered = 0;
                auto error = connectionErrorOf([&] { session.fetchRawMessages({1, 2}, [&](auto, auto) { ++delivered; }); });
                EXPECT_THAT(error.detail(), HasSubstr("Unexpected message in reply")) << uids;
                // The first, valid body was already handed over when the error came.
                EXPECT_EQ(delivered, 1);
                EXPECT_FALSE(session.usable());
            });
    }
}

TEST_F(IMAPMailboxOperations, ASingleBodyForAnotherUIDIsNeverTakenForTheOneAskedFor)
{
    // Both the sequence number 5 and UID 101 differ from UID 1, so the body is not accepted for
    // being the only one in the reply.
    converse(IMAPScript()
                 .expect("A0001 UID FETCH 1 (UID BODY.PEEK[])\r\n")
                 .send("* 5 FETCH (UID 101 BODY[] {1}\r\nx)\r\nA0001 OK\r\n"),
        [&](IMAPSession& session) {
            EXPECT_THAT(connectionErrorOf([&] { session.fetchRawMessage(1); }).detail(),
                HasSubstr("Unexpected message in reply"));
            EXPECT_FALSE(session.usable());
        });
}

TEST_F(IMAPMailboxOperations, RawFetchAcceptsExactlyOneHundredMebibytes)
{
    // A body of exactly IMAPSession::maximumMessageSize bytes is still accepted; only its first
    // nine bytes are replaced so it starts like a header.
    std::string message(IMAPSession::maximumMessageSize, 'm');
    message.replace(0, 9, "Subject: ");
    converse(IMAPScript().expect("A0001 UID FETCH 1 (UID BODY.PEEK[])\r\n").send(rawReply("A0001", 1, message)),
        [&](IMAPSession& session) {
            ByteString data = session.fetchRawMessage(1);
            EXPECT_EQ(data.size(), message.size());
            EXPECT_TRUE(data == message);
        });
}

TEST_F(IMAPMailboxOperations, ALargerOrMalformedLiteralIsRefusedBeforeAnyOfItIsRead)
{
    struct Case {
        std::string size;
        std::string description;
    };
    // One byte over the limit, a negative size and a size too large for 64 bits each fail. The
    // last two quote the response line.
    const std::vector<Case> cases = {
        {"104857601", "Message is too large to archive safely (104857601 bytes)."},
        {"-5", "The IMAP server rejected the connection: Malformed message size in reply: * 1 FETCH (UID 1 BODY[] {-5}"},
        {"99999999999999999999999",
            "The IMAP server rejected the connection: Malformed message size in reply: * 1 FETCH (UID 1 BODY[] {99999999999999999999999}"},
    };
    for (const Case& c : cases) {
        // The server never sends the literal: reading it would time out.
        ScriptedIMAPServer server(IMAPScript()
                .expect("A0001 UID FETCH 1 (UID BODY.PEEK[])\r\n")
                .send("* 1 FETCH (UID 1 BODY[] {" + c.size + "}\r\nSubject: only the start"));
        {
            // The read timeout is 3 s while the check below demands under 2 s, which shows the
            // error came from the announced size and not from waiting for the literal.
            auto session = connectTo(server, {}, 3s);
            auto started = std::chrono::steady_clock::now();
            EXPECT_EQ(connectionErrorOf([&] { session->fetchRawMessage(1); }).description(), c.description);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
            // The unread literal must never be taken for replies: the connection is over.
            EXPECT_EQ(connectionErrorOf([&] { session->transport().command("NOOP"); }).kind(), IMAPConnectionError::Kind::connectionClosed);
        }
        EXPECT_THAT(server.finish(), IsEmpty());
    }
}

TEST_F(IMAPMailboxOperations, MessageIDSearchCollectsEveryUIDInReplyOrder)
{
    // The Message-ID is quoted with its double quote escaped. UIDs from every SEARCH line are
    // collected in reply order, duplicates included (12, 7, 7), and the EXISTS line is ignored.
    converse(IMAPScript()
                 .expect("A0001 UID SEARCH HEADER Message-ID \"<a\\\"b@example.com>\"\r\n")
                 .send(lines({"* SEARCH 12 7", "* SEARCH 7", "* 3 EXISTS", "A0001 OK done"}))
                 .expect("A0002 UID SEARCH HEADER Message-ID \"<x@y>\"\r\n")
                 .send("A0002 BAD parse error\r\n"),
        [](IMAPSession& session) {
            EXPECT_THAT(session.searchMessageID("<a\"b@example.com>"), ElementsAre(12, 7, 7));
            EXPECT_EQ(connectionErrorOf([&] { session.searchMessageID("<x@y>"); }).detail(), "A0002 BAD parse error");
        });
}

TEST_F(IMAPMailboxOperations, TrashLabelIsAddedWithUIDStore)
{
    // UID STORE adds the \Trash label through X-GM-LABELS. The untagged FETCH echo is accepted,
    // and a NO throws with its line.
    converse(IMAPScript()
                 .expect("A0001 UID STORE 42 +X-GM-LABELS (\\Trash)\r\n")
                 .send("* 3 FETCH (UID 42 X-GM-LABELS (\\Trash))\r\nA0001 OK Success\r\n")
                 .expect("A0002 UID STORE 43 +X-GM-LABELS (\\Trash)\r\n")
                 .send("A0002 NO [CANNOT] nope\r\n"),
        [](IMAPSession& session) {
            session.addTrashLabel(42);
            EXPECT_EQ(connectionErrorOf([&] { session.addTrashLabel(43); }).detail(), "A0002 NO [CANNOT] nope");
        });
}

// The Bin's path or the GmailPruneError text; an empty LIST reply means no LIST may be sent.
std::string gmailTrashOutcome(const std::vector<std::string>& capabilityReply, const std::vector<std::string>& listReply)
{
    std::string outcome;
    IMAPScript script;
    // CAPABILITY is always sent first. LIST is expected only when a reply is supplied, so a LIST
    // sent in any other case departs from the script.
    script.expect("A0001 CAPABILITY\r\n").send(lines(capabilityReply));
    if (!listReply.empty())
        script.expect("A0002 LIST \"\" \"*\"\r\n").send(lines(listReply));
    converse(script, [&](IMAPSession& session) {
        try {
            outcome = session.gmailTrashMailbox();
        } catch (const GmailPruneError& error) {
            outcome = error.description();
        }
    });
    return outcome;
}

TEST_F(IMAPMailboxOperations, GmailBinIsFoundByTheTrashFlagOnly)
{
    // Gmail is recognised by X-GM-EXT-1 standing as a whole word among the capabilities.
    const std::vector<std::string> gmail = {"* CAPABILITY IMAP4rev1 X-GM-EXT-1 UIDPLUS", "A0001 OK Thats all she wrote!"};
    const std::string noExtensions = "The server does not advertise Gmail extensions. Nothing was pruned.";
    const std::string notFound = "Gmail\u2019s Bin could not be discovered. Nothing was pruned.";

    // The first folder flagged \Trash wins, here [Gmail]/Bin over Second, whatever its name.
    EXPECT_EQ(gmailTrashOutcome(gmail,
                  {R"(* LIST (\HasNoChildren) "/" "INBOX")", R"(* LIST (\HasNoChildren \Trash) "/" "[Gmail]/Bin")",
                      R"(* LIST (\Trash) "/" "Second")", "A0002 OK Success"}),
        "[Gmail]/Bin");
    // X-GM-EXT-1X does not count, and a CAPABILITY reply ending in NO counts as no extensions; in
    // neither case is LIST sent.
    EXPECT_EQ(gmailTrashOutcome({"* CAPABILITY IMAP4rev1 X-GM-EXT-1X", "A0001 OK done"}, {}), noExtensions);
    EXPECT_EQ(gmailTrashOutcome({"* CAPABILITY IMAP4rev1 X-GM-EXT-1", "A0001 NO done"}, {}), noExtensions);
    // A folder named Trash or Bin without the \Trash flag is not chosen.
    EXPECT_EQ(gmailTrashOutcome(gmail, {R"(* LIST (\HasNoChildren) "/" "[Gmail]/Bin")", R"(* LIST () "/" "Trash")", "A0002 OK"}),
        notFound);
    // When the first \Trash folder is \Noselect, the later selectable \Trash folder is not used
    // either.
    EXPECT_EQ(gmailTrashOutcome(gmail, {R"(* LIST (\Noselect \Trash) "/" "[Gmail]/Bin")", R"(* LIST (\Trash) "/" "Other")", "A0002 OK"}),
        notFound);
    // A refused LIST means not found, even though the reply carried a \Trash line.
    EXPECT_EQ(gmailTrashOutcome(gmail, {R"(* LIST (\Trash) "/" "[Gmail]/Bin")", "A0002 NO list failed"}), notFound);
}

TEST_F(IMAPMailboxOperations, GmailBinDiscoveryIsNotRecordedInTheReport)
{
    converse(IMAPScript()
                 .expect("A0001 CAPABILITY\r\n")
                 .send("* CAPABILITY X-GM-EXT-1\r\nA0001 OK\r\n")
                 .expect("A0002 LIST \"\" \"*\"\r\n")
                 .send("* LIST (\\Trash) \"/\" \"Bin\"\r\nA0002 OK\r\n"),
        [](IMAPSession& session) {
            IMAPFolderReport report;
            session.setFolderReport(&report);
            EXPECT_EQ(session.gmailTrashMailbox(), "Bin");
            // Unlike discoverMailboxes, this LIST leaves the report untouched.
            EXPECT_EQ(report.text(), "");
            session.setFolderReport(nullptr);
        });
}

} // namespace
} // namespace velmora::testing
