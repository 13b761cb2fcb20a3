// Signing in with an OAuth 2.0 access token: the mechanisms' messages, the
// SASL-IR and continuation exchanges, and a refused token's decoded reason.
#include "IMAPTestSupport.h"
#include "imap/SignInCredential.h"

namespace velmora::testing {
namespace {

// A made-up access token; the refusal test checks that it never shows up in an error text.
const std::string token = "ya29.secret-token";
const std::string xoauth2 = "dXNlcj1tZUBleGFtcGxlLm9yZwFhdXRoPUJlYXJlciB5YTI5LnNlY3JldC10b2tlbgEB";
// {"status":"invalid_token","scope":"https://mail.google.com/"}
const std::string invalidToken
    = "eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJodHRwczovL21haWwuZ29vZ2xlLmNvbS8ifQ==";

TEST(IMAPTokenSignIn, MessagesOfBothMechanismsAndNothingUnsafeInThem)
{
    EXPECT_EQ(tokenInitialResponse(TokenMechanism::xoauth2, "me@example.org", token, "imap.example.org", 993), xoauth2);
    // The user's "," and "=" escaped as RFC 7628 asks.
    EXPECT_EQ(tokenInitialResponse(TokenMechanism::oauthBearer, "a,b=c", token, "imap.example.org", 993),
        "bixhPWE9MkNiPTNEYywBaG9zdD1pbWFwLmV4YW1wbGUub3JnAXBvcnQ9OTkzAWF1dGg9QmVhcmVyIHlhMjkuc2VjcmV0LXRva2VuAQE=");
    // A CRLF inside a token could end the AUTHENTICATE line and start another command, and \x01
    // separates the fields of these SASL messages. Both tokens are therefore refused as
    // unsafeArgument.
    for (const std::string& bad : {std::string("tok\r\nA2 LOGOUT"), std::string("tok\x01user=other")})
        EXPECT_EQ(connectionErrorOf([&] {
            tokenInitialResponse(TokenMechanism::xoauth2, "me@example.org", bad, "imap.example.org", 993);
        }).kind(),
            IMAPConnectionError::Kind::unsafeArgument);
    // The refusal payload is base64 of a JSON status, and invalid_token maps to the invalid,
    // expired or revoked reason.
    EXPECT_EQ(tokenRefusalText(invalidToken), "The server refused the access token: it is invalid, expired or revoked");
    // Text that does not decode gives the plain sentence with no reason.
    EXPECT_EQ(tokenRefusalText("not base64!"), "The server refused the access token");
}

TEST(IMAPTokenSignIn, WithSASLIRTheTokenGoesWithTheCommand)
{
    // The greeting already carries the capabilities, including SASL-IR. No CAPABILITY command is
    // sent, and the response rides on the AUTHENTICATE line itself.
    ScriptedIMAPServer server(IMAPScript()
                                  .send("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\r\n")
                                  .expect("A0001 AUTHENTICATE XOAUTH2 " + xoauth2 + "\r\n")
                                  .send("A0001 OK Signed in\r\n"));
    {
        auto session = connectTo(server);
        session->signInWithToken("me@example.org", token, TokenMechanism::xoauth2, "imap.example.org", 993);
        EXPECT_TRUE(session->usable());
    }
    EXPECT_THAT(server.finish(), ::testing::IsEmpty());
}

TEST(IMAPTokenSignIn, ARefusedTokenSaysWhyAndNeverShowsTheToken)
{
    // No capabilities in the greeting: they are asked for.
    ScriptedIMAPServer server(IMAPScript()
                                  .send("* OK ready\r\n")
                                  .expect("A0001 CAPABILITY\r\n")
                                  .send("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\nA0001 OK\r\n")
                                  .expect("A0002 AUTHENTICATE XOAUTH2\r\n")
                                  .send("+ \r\n")
                                  .expect(xoauth2 + "\r\n")
                                  .send("+ " + invalidToken + "\r\n")
                                  .expect("\r\n")
                                  .send("A0002 NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n"));
    {
        auto session = connectTo(server);
        // Without SASL-IR, the exchange runs in this order: AUTHENTICATE alone, the server's empty
        // continuation, then the response line. Next comes a continuation carrying the encoded
        // failure reason, which the client answers with an empty line before the tagged NO
        // arrives.
        auto error = connectionErrorOf(
            [&] { session->signInWithToken("me@example.org", token, TokenMechanism::xoauth2, "imap.example.org", 993); });
        EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::authenticationFailed);
        EXPECT_THAT(error.description(), ::testing::HasSubstr("it is invalid, expired or revoked"));
        // The decoded reason is shown, but the token value itself never appears.
        EXPECT_THAT(error.description(), ::testing::Not(::testing::HasSubstr(token)));
    }
    EXPECT_THAT(server.finish(), ::testing::IsEmpty());
}

TEST(IMAPTokenSignIn, AServerWithoutTheMechanismGetsNoToken)
{
    // Only AUTH=PLAIN is offered, so the client refuses OAUTHBEARER itself and puts its own text
    // after "IMAP login failed: ".
    ScriptedIMAPServer server(IMAPScript().send("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n"));
    {
        auto session = connectTo(server);
        auto error = connectionErrorOf([&] {
            session->signInWithToken("me@example.org", token, TokenMechanism::oauthBearer, "imap.example.org", 993);
        });
        EXPECT_EQ(error.description(), "IMAP login failed: The server does not offer OAUTHBEARER sign-in");
    }
    server.finish();
    // received() contains no AUTHENTICATE, so the token never left the client.
    EXPECT_THAT(server.received(), ::testing::Not(::testing::HasSubstr("AUTHENTICATE")));
}

// A token refused by the server is renewed once and offered again on the same
// connection; a renewed token refused too is the end of it.
TEST(IMAPTokenSignIn, ARefusedTokenIsRenewedOnceOnTheSameConnection)
{
    // The first expectation uses xoauth2, which was built for host imap.example.org, even though
    // signIn here passes host "h": the XOAUTH2 message does not depend on host or port. The
    // renewed response is built the same way.
    const std::string renewed = tokenInitialResponse(TokenMechanism::xoauth2, "me@example.org", "renewed", "h", 993);
    for (const bool secondRefused : {false, true}) {
        ScriptedIMAPServer server(IMAPScript()
                                      .send("* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=XOAUTH2] ready\r\n")
                                      .expect("A0001 AUTHENTICATE XOAUTH2 " + xoauth2 + "\r\n")
                                      .send("A0001 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n")
                                      .expect("A0002 AUTHENTICATE XOAUTH2 " + renewed + "\r\n")
                                      .send(secondRefused ? "A0002 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"
                                                          : "A0002 OK Signed in\r\n"));
        std::vector<bool> asked;
        // The callback's flag says whether a renewal is wanted: false returns the original token,
        // and true returns "renewed".
        const auto credential = SignInCredential::accessToken(TokenMechanism::xoauth2, [&](bool renew, std::stop_token) {
            asked.push_back(renew);
            return renew ? std::string("renewed") : token;
        });
        {
            auto session = connectTo(server);
            if (secondRefused)
                EXPECT_EQ(connectionErrorOf([&] { credential.signIn(*session, "me@example.org", "h", 993); }).kind(),
                    IMAPConnectionError::Kind::authenticationFailed);
            else
                credential.signIn(*session, "me@example.org", "h", 993);
        }
        EXPECT_THAT(server.finish(), ::testing::IsEmpty());
        // Both branches ask exactly twice, false then true. A second refusal triggers no further
        // renewal, and the script's end confirms that no third AUTHENTICATE is sent.
        EXPECT_THAT(asked, ::testing::ElementsAre(false, true));
    }
}

} // namespace
} // namespace velmora::testing
