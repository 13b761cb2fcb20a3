// What a server that means harm, or is broken, can make of the client: every
// case ends with its own clear error within its deadline, holds no more than
// the reader's bounds allow, and hands over nothing that was not asked for.
#include "IMAPTestSupport.h"

#include "imap/IMAPFolderReport.h"

#include <functional>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Builds piece repeated times, reserving once. The LIST case uses it for 1.7 million copies of a
// 12-byte line, 20.4 MB in all.
std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// One misbehaving server: the script it plays, the session call made against it, the expected
// error text or its start, and the read timeout the session gets.
struct HostileCase {
    std::string name;
    std::function<IMAPScript()> script;
    std::function<void(IMAPSession&)> operation;
    std::string error; // the description, or the start of it
    // 300 ms for cases that must end by timing out, and 5 s for those that should fail on what the
    // server sends.
    std::chrono::milliseconds readTimeout;
};

const std::vector<HostileCase>& hostileCases()
{
    // Built once, on first use, and reused for the rest of the run.
    static const std::vector<HostileCase> cases = {
        {"endless untagged lines in a LIST reply",
            [] {
                return IMAPScript()
                    .expect("A0001 LIST \"\" \"*\"\r\n")
                    .send(repeated("* 1 EXISTS\r\n", 1'700'000));
            },
            [](IMAPSession& session) { session.discoverMailboxes(); },
            "The IMAP server rejected the connection: Reply longer than 67108864 bytes", 5s},
        {"a huge literal in a LIST reply",
            [] {
                return IMAPScript()
                    .expect("A0001 LIST \"\" \"*\"\r\n")
                    .send("* LIST () \"/\" {104857600}\r\nINBOX");
            },
            [](IMAPSession& session) { session.discoverMailboxes(); },
            "The IMAP server rejected the connection: Literal of 104857600 bytes in reply", 5s},
        {"a line that never ends",
            [] { return IMAPScript().expect("A0001 UID SEARCH ALL\r\n").send("* SEARCH " + std::string(34'000'000, '7')); },
            [](IMAPSession& session) { session.searchUIDs(std::nullopt); },
            "The IMAP server rejected the connection: Reply line longer than 33554432 bytes", 5s},
        {"a body that trickles in",
            [] {
                IMAPScript script;
                // Forty single bytes 50 ms apart take about two seconds, well past the 300 ms read
                // timeout, even though every byte arrives before that timeout lapses. A timeout is
                // still expected, so a steady trickle cannot keep the read going.
                script.expect("A0001 UID FETCH 1 (UID BODY.PEEK[])\r\n").send("* 1 FETCH (UID 1 BODY[] {40}\r\n");
                for (int i = 0; i < 40; ++i)
                    script.send("x").pause(50ms);
                return script;
            },
            [](IMAPSession& session) { session.fetchRawMessage(1); }, "The IMAP server did not respond in time.",
            300ms},
        {"no greeting",
            [] { return IMAPScript().pause(600ms); },
            [](IMAPSession& session) { session.login("user", "secret"); }, "The IMAP server did not respond in time.",
            300ms},
        {"a BYE greeting",
            [] { return IMAPScript().send("* BYE Too many connections\r\n"); },
            [](IMAPSession& session) { session.login("user", "secret"); },
            "The IMAP server rejected the connection: * BYE Too many connections", 5s},
        {"a greeting that is no IMAP",
            [] { return IMAPScript().send("HTTP/1.1 400 Bad Request\r\n"); },
            [](IMAPSession& session) { session.login("user", "secret"); },
            "The IMAP server rejected the connection: HTTP/1.1 400 Bad Request", 5s},
        {"a close before the greeting",
            [] { return IMAPScript().close(); },
            [](IMAPSession& session) { session.login("user", "secret"); }, "The IMAP connection closed unexpectedly.",
            5s},
    };
    return cases;
}

TEST(IMAPHostileServer, EachMisbehaviourEndsWithItsErrorInTimeAndWithinTheReaderBounds)
{
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and its own session, so no state carries over between
        // cases.
        ScriptedIMAPServer server(c.script());
        {
            // The session lives only in this block, so it is destroyed before server.finish is
            // called below.
            auto session = connectTo(server, {}, c.readTimeout);
            auto started = std::chrono::steady_clock::now();
            auto error = connectionErrorOf([&] { c.operation(*session); });
            EXPECT_THAT(error.description(), HasSubstr(c.error));
            // Two seconds of slack over the read timeout bounds how long each case may take.
            EXPECT_LT(std::chrono::steady_clock::now() - started, c.readTimeout + 2s);
            // The peak reply size the transport held must stay within maximumReplyHeld, even for
            // the 20.4 MB and 34 MB inputs.
            EXPECT_LE(session->transport().largestReplyHeld(), IMAPTransport::maximumReplyHeld);
            EXPECT_FALSE(session->usable());
        }
        server.finish();
        // The password never went to a server that did not greet with OK.
        EXPECT_THAT(server.received(), Not(HasSubstr("secret")));
    }
}

TEST(IMAPHostileServer, APreauthenticatedGreetingIsSignedInWithoutAPassword)
{
    // A PREAUTH greeting already means signed in, so login sends no command and the server
    // receives no bytes.
    ScriptedIMAPServer server(IMAPScript().send("* PREAUTH [CAPABILITY IMAP4rev1] Logged in as you\r\n"));
    {
        auto session = connectTo(server);
        session->login("user", "secret");
        EXPECT_TRUE(session->usable());
    }
    // An empty result from finish means the client kept exactly to the script.
    EXPECT_THAT(server.finish(), IsEmpty());
    EXPECT_THAT(server.received(), IsEmpty());
}

TEST(IMAPHostileServer, ALargeBodyOnASlowButHonestLinkGetsTimeForItsSize)
{
    // 128 KiB earns two seconds beyond the 300 ms timeout; it arrives in about one.
    std::string message = "Subject: slow\r\n\r\n" + std::string(131072 - 17, 'b');
    IMAPScript script;
    script.expect("A0001 UID FETCH 1 (UID BODY.PEEK[])\r\n").send("* 1 FETCH (UID 1 BODY[] {131072}\r\n");
    // Eight 16 KiB pieces, each after a 120 ms pause, take about 960 ms in all. That is more than
    // three times the 300 ms timeout, but within the time the body's announced size earns.
    for (std::size_t start = 0; start < message.size(); start += 16384)
        script.pause(120ms).send(message.substr(start, 16384));
    script.send(")\r\nA0001 OK\r\n");
    ScriptedIMAPServer server(script);
    {
        auto session = connectTo(server, {}, 300ms);
        EXPECT_EQ(session->fetchRawMessage(1).size(), message.size());
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPHostileServer, HeadersNotAskedForAreLeftOutAndCounted)
{
    // Builds one header FETCH response carrying the given UID text, with the literal length
    // counted exactly.
    auto header = [](const std::string& uid) {
        std::string fields = "Subject: " + uid + "\r\n\r\n";
        return "* 1 FETCH (UID " + uid + " BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {" + std::to_string(fields.size())
            + "}\r\n" + fields + ")\r\n";
    };
    ScriptedIMAPServer server(IMAPScript()
            .expect("A0001 UID SEARCH ALL\r\n")
            .send("* SEARCH 1 0 2 4294967296 -3\r\nA0001 OK\r\n")
            .expect("A0002 UID FETCH 1,2 (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])\r\n")
            .send(header("2") + header("77") + header("0") + header("4294967297") + header("2") + header("1")
                + "A0002 OK\r\n"));
    IMAPFolderReport report;
    // The report records nothing else until a discovery is in it, so one is recorded first.
    report.recordDiscovery({"* LIST () \"/\" INBOX"});
    {
        auto session = connectTo(server);
        // The session writes through this pointer, and report outlives the session's block.
        session->setFolderReport(&report);
        std::vector<std::int64_t> uids;
        for (const RemoteMessageHeader& header : session->fetchRecentHeaders(0, "INBOX"))
            uids.push_back(header.uid);
        EXPECT_THAT(uids, ElementsAre(1, 2));
    }
    EXPECT_THAT(server.finish(), IsEmpty());
    EXPECT_THAT(report.text(), HasSubstr("FETCH \"INBOX\": 4 messages not asked for were ignored"));
}

} // namespace
} // namespace velmora::testing
