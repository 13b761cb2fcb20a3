// Replies that say the server limits the account (RFC 5530 codes, Gmail's
// bandwidth alert, a BYE naming one) end the command as throttled, with a
// text that says so, never as a refused folder or a wrong password.
#include "IMAPTestSupport.h"

#include <functional>

namespace velmora::testing {
namespace {

// One throttling scenario. name labels failures through SCOPED_TRACE, script is what the server
// plays, operation is the session call that meets the limit reply, and description is the exact
// error text expected.
struct LimitCase {
    std::string name;
    IMAPScript script;
    std::function<void(IMAPSession&)> operation;
    std::string description;
};

TEST(IMAPThrottling, EachLimitReplyEndsTheCommandAsThrottledWithItsText)
{
    // Only the sign-in case sends a greeting. In that case the error text replaces the server's
    // line entirely; in the other cases the server's line is appended after a colon, as with the
    // [LIMIT] reply placed after the download-limit sentence.
    const std::vector<LimitCase> cases = {
        {"Gmail's bandwidth alert at sign-in",
            IMAPScript()
                .send(greeting)
                .expect("A0001 LOGIN \"user\" \"secret\"\r\n")
                .send("A0001 NO [ALERT] Account exceeded command or bandwidth limits. (Failure)\r\n"),
            [](IMAPSession& session) { session.login("user", "secret"); },
            "Gmail limits how much mail can be downloaded per day"},
        {"[LIMIT] on a fetch",
            IMAPScript()
                .expect("A0001 UID FETCH 1:* (RFC822.SIZE)\r\n")
                .send("A0001 NO [LIMIT] Too many fetches, slow down\r\n"),
            [](IMAPSession& session) { session.messageSizes(); },
            "The IMAP server limits how much this account may download: A0001 NO [LIMIT] Too many fetches, slow down"},
        {"[INUSE] on a select",
            IMAPScript()
                .expect("A0001 SELECT \"INBOX\"\r\n")
                .send("A0001 NO [INUSE] Mailbox in use\r\n"),
            [](IMAPSession& session) { session.selectFolder("INBOX"); },
            "Another program is using the mailbox: A0001 NO [INUSE] Mailbox in use"},
        {"a BYE naming [UNAVAILABLE], then the close",
            IMAPScript()
                .expect("A0001 UID SEARCH ALL\r\n")
                .send("* BYE [UNAVAILABLE] Temporary System Error\r\n")
                .close(),
            [](IMAPSession& session) { session.searchUIDs(std::nullopt); },
            "The IMAP server is unavailable for now: * BYE [UNAVAILABLE] Temporary System Error"},
    };
    // Each case gets a fresh server, and its session is scoped so it closes before finish().
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedIMAPServer server(c.script);
        {
            auto session = connectTo(server);
            // The BYE case ends as throttled, not connectionClosed, even though the server closes
            // right after: the response code inside the BYE decides the kind.
            auto error = connectionErrorOf([&] { c.operation(*session); });
            EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::throttled);
            EXPECT_EQ(error.description(), c.description);
        }
        server.finish();
    }
}

TEST(IMAPThrottling, OtherRefusalsAndClosesKeepTheirKind)
{
    // When built directly, the serverRejected and authenticationFailed errors keep their own
    // kinds.
    EXPECT_EQ(IMAPConnectionError::serverRejected("A0003 NO Mailbox doesn't exist").kind(),
        IMAPConnectionError::Kind::serverRejected);
    EXPECT_EQ(IMAPConnectionError::authenticationFailed("A0001 NO [AUTHENTICATIONFAILED] Invalid credentials").kind(),
        IMAPConnectionError::Kind::authenticationFailed);
    // A BYE without a response code, followed by the close, ends as connectionClosed, unlike the
    // [UNAVAILABLE] BYE in the cases above.
    ScriptedIMAPServer server(IMAPScript().expect("A0001 UID SEARCH ALL\r\n").send("* BYE Shutting down\r\n").close());
    {
        auto session = connectTo(server);
        EXPECT_EQ(connectionErrorOf([&] { session->searchUIDs(std::nullopt); }).kind(),
            IMAPConnectionError::Kind::connectionClosed);
    }
    server.finish();
}

} // namespace
} // namespace velmora::testing
