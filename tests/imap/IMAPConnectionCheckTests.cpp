/*
 * Tests the connection check, which reaches a scripted local TLS server, reads its greeting and
 * judges the first bytes without sending anything. checkOutcome turns each run into "passed" or
 * the thrown error's description. It also asserts that the server received no bytes, so every case
 * doubles as a check that the probe stays silent.
 */
#include "IMAPTestSupport.h"

#include "imap/IMAPConnection.h"

namespace velmora::testing {
namespace {

using ::testing::HasSubstr;

// The outcome of a connection test against a server playing the script:
// "passed" or the error's description; the server must receive nothing.
std::string checkOutcome(IMAPScript script, ServerCertificate certificate = ServerCertificate::trusted,
    std::chrono::milliseconds timeout = 5s)
{
    // The certificate choice lets a case present a certificate the client will not verify.
    ScriptedIMAPServer server(std::move(script), certificate);
    std::string outcome = "passed";
    try {
        IMAPConnection().checkServer("127.0.0.1", server.port(), timeout);
    } catch (const Error& error) {
        outcome = error.description();
    }
    server.finish();
    EXPECT_EQ(server.received(), "") << "the connection test must send nothing";
    return outcome;
}

TEST(IMAPConnectionCheck, AnyGreetingBeginningWithAnAsteriskPasses)
{
    // A lone asterisk with no line end still passes, as do BYE and PREAUTH greetings, so only the
    // first byte is judged.
    for (std::string greeting : {"* OK [CAPABILITY IMAP4rev1] ready\r\n", "* BYE too busy\r\n", "* PREAUTH hi\r\n", "*"})
        EXPECT_EQ(checkOutcome(IMAPScript().send(greeting)), "passed") << greeting;
}

TEST(IMAPConnectionCheck, OtherFirstBytesAreRejectedWithTheTrimmedText)
{
    // Trailing blank lines and spaces are trimmed from the quoted server text, but inner CR LF
    // pairs are kept.
    EXPECT_EQ(checkOutcome(IMAPScript().send("HTTP/1.1 400 Bad Request\r\nServer: web\r\n\r\n  \r\n")),
        "The IMAP server rejected the connection: HTTP/1.1 400 Bad Request\r\nServer: web");
    // Stray bytes before the asterisk give the same closed-connection error as a server that
    // closes without sending anything.
    EXPECT_EQ(checkOutcome(IMAPScript().send("\xff\xfe* OK\r\n")), "The IMAP connection closed unexpectedly.");
    EXPECT_EQ(checkOutcome(IMAPScript().close()), "The IMAP connection closed unexpectedly.");
}

TEST(IMAPConnectionCheck, ASilentServerTimesOut)
{
    auto started = std::chrono::steady_clock::now();
    // A script with no steps sends nothing, so only the 300 ms timeout can end the check; the 5 s
    // bound shows the default was not used.
    EXPECT_EQ(checkOutcome(IMAPScript(), ServerCertificate::trusted, 300ms), "The IMAP server did not respond in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(IMAPConnectionCheck, AnUntrustedCertificateFailsWithTheTLSError)
{
    EXPECT_THAT(checkOutcome(IMAPScript().send("* OK hi\r\n"), ServerCertificate::untrusted),
        HasSubstr("certificate verification failed"));
}

TEST(IMAPConnectionCheck, AnUnusableAddressFailsAtOnce)
{
    // An empty host and a port above 65535 both throw straight away, with no server involved.
    EXPECT_THROW(IMAPConnection().checkServer("", 993), IMAPConnectionError);
    EXPECT_THROW(IMAPConnection().checkServer("imap.example.test", 70000), IMAPConnectionError);
}

} // namespace
} // namespace velmora::testing
