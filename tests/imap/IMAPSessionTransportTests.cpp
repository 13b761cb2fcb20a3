/*
 * Exercises the transport of IMAPSession against ScriptedIMAPServer, which plays a fixed script of
 * expected client lines and server sends. The tests cover tagging, cutting lines across read
 * boundaries, literals, buffered exact reads, UTF-8 repair, timeouts, cancellation, peer close,
 * address checks and certificate checks. Most tests open the session in an inner scope, so it is
 * destroyed before server.finish() is checked for an empty report. Handshake cases need a peer
 * that never speaks TLS, so they use LoopbackSocket, which only binds, and optionally listens, on
 * a kernel-chosen port. Timeouts are passed to connectTo or to the IMAPSession constructor, and
 * are kept short where a test expects them to fire.
 */
#include "IMAPTestSupport.h"

#include "imap/Cancellation.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace velmora::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A TCP socket bound to a loopback port of the system's choosing.
class LoopbackSocket {
public:
    explicit LoopbackSocket(bool listening)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // getsockname treats this length as in/out, and the same address struct is reused as its
        // output buffer.
        socklen_t length = sizeof address;
        if (::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || (listening && ::listen(descriptor_, 1) != 0)
            || ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot bind a loopback socket");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(descriptor_); }
    int port() const { return port_; }

private:
    int descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int port_ = 0;
};

TEST(IMAPSessionTransport, FirstCommandCollectsTheGreetingBeforeItsOwnLines)
{
    ScriptedIMAPServer server(IMAPScript()
            .send(greeting)
            .expect("A0001 NOOP\r\n")
            .send("* 3 EXISTS\r\nA0001 OK NOOP done\r\n")
            .expect("A0002 NOOP\r\n")
            .send("A0002 NO later\r\n"));
    {
        auto session = connectTo(server);
        // The greeting is sent unprompted, but nothing reads it until the first command. That
        // command's reply therefore begins with the greeting line, then the untagged EXISTS, then
        // its own tagged completion.
        EXPECT_THAT(session->transport().command("NOOP"),
            ElementsAre("* OK [CAPABILITY IMAP4rev1] Scripted server ready", "* 3 EXISTS", "A0001 OK NOOP done"));
        // The completion line is found by its tag alone, whatever the status.
        EXPECT_THAT(session->transport().command("NOOP"), ElementsAre("A0002 NO later"));
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, LinesAreCutAtCRLFWhateverTheReadBoundaries)
{
    // The pieces split the greeting's CRLF between two reads and split a line across the third and
    // fourth pieces, so readLine must keep buffered bytes until a full CRLF arrives.
    ScriptedIMAPServer server(IMAPScript()
            .sendPieces({"* OK gr", "eeting\r", "\n* one\r\n* two\r\n* th", "ree\r\n"})
            .send("* bare\nLF stays\r\ntail"));
    {
        auto session = connectTo(server);
        EXPECT_EQ(session->transport().readLine(), "* OK greeting");
        EXPECT_EQ(session->transport().readLine(), "* one");
        EXPECT_EQ(session->transport().readLine(), "* two");
        EXPECT_EQ(session->transport().readLine(), "* three");
        // A lone LF does not end a line; only CRLF does, so the bare LF stays inside the returned
        // text.
        EXPECT_EQ(session->transport().readDataLine(), "* bare\nLF stays");
        // The last four bytes have no CRLF after them, so only a counted read can take them.
        EXPECT_EQ(session->transport().readExactly(4), "tail");
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, ALiteralInAReplyIsReadByItsCountAndCutIntoLines)
{
    // The header block holds a line that starts with the command's tag: read
    // line by line it would end the reply early and leave the rest behind.
    std::string block = "Subject: hi\r\nA0001 OK not the end\r\n\r\n";
    ScriptedIMAPServer server(IMAPScript()
            .expect("A0001 UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])\r\n")
            .sendPieces({"* 1 FETCH (UID 5 BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {" + std::to_string(block.size()) + "}\r\n",
                block.substr(0, 5), block.substr(5) + ")\r\n* LIST () \"/\" {4}\r\nName", " tail\r\nA0001 OK done\r\n"}));
    {
        auto session = connectTo(server);
        // block is 13 + 22 + 2 = 37 bytes, matching {37}. The literal is taken by count and then
        // cut at its CRLFs into "Subject: hi", the tag-like line and an empty line. The ")" after
        // it starts a new line. The {4} literal "Name" has no CRLF, so it joins the rest of its
        // line as "Name tail".
        EXPECT_THAT(session->transport().command("UID FETCH 5 (UID BODY.PEEK[HEADER.FIELDS (DATE FROM SUBJECT)])"),
            ElementsAre("* 1 FETCH (UID 5 BODY[HEADER.FIELDS (DATE FROM SUBJECT)] {37}", "Subject: hi", "A0001 OK not the end",
                "", ")", "* LIST () \"/\" {4}", "Name tail", "A0001 OK done"));
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, ReadExactlyLeavesTheRestBuffered)
{
    // The pause holds "more" back for 200 ms, so it arrives in a later, separate read.
    ScriptedIMAPServer server(IMAPScript().send("hello world\r\n").pause(200ms).send("more\r\n"));
    {
        auto session = connectTo(server);
        EXPECT_EQ(session->transport().readExactly(5), "hello");
        // The other 8 bytes are buffered: this read does not touch the network.
        EXPECT_EQ(session->transport().readExactly(6), " world");
        // After 5 + 6 bytes only the CRLF is left, and it reads as an empty line.
        EXPECT_EQ(session->transport().readDataLine(), "");
        // A zero count yields an empty string.
        EXPECT_EQ(session->transport().readExactly(0), "");
        EXPECT_EQ(session->transport().readLine(), "more");
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, InvalidUTF8ReadsAsReplacementCharacters)
{
    ScriptedIMAPServer server(IMAPScript().send("* caf\xc3\xa9 \xff\xfe end\r\n"));
    {
        auto session = connectTo(server);
        // The valid two-byte sequence passes through, while each of the two invalid bytes becomes
        // its own three-byte replacement character.
        EXPECT_EQ(session->transport().readLine(), "* caf\xc3\xa9 \xef\xbf\xbd\xef\xbf\xbd end");
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, TagsAreZeroPaddedToFourDigitsAndGrowPastThem)
{
    ScriptedIMAPServer server(IMAPScript()
            .expect("A9999 NOOP\r\n")
            .send("A9999 OK\r\n")
            .expect("A10000 NOOP\r\n")
            .send("A10000 OK\r\n"));
    {
        auto session = connectTo(server);
        // The tag counter starts at 1, and each makeTag call uses up one number whether or not a
        // command is sent.
        EXPECT_EQ(session->transport().makeTag(), "A0001");
        EXPECT_EQ(session->transport().makeTag(), "A0002");
        // This loop makes 9996 calls, using tags 3 through 9998. The next command is therefore
        // tagged A9999, and the one after grows to five digits as A10000 instead of wrapping.
        for (int tag = 3; tag < 9999; ++tag)
            session->transport().makeTag();
        EXPECT_THAT(session->transport().command("NOOP"), ElementsAre("A9999 OK"));
        EXPECT_THAT(session->transport().command("NOOP"), ElementsAre("A10000 OK"));
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, AReplyThatOnlyTricklesTimesOut)
{
    // A byte every 50 ms never lets a read wait 300 ms, yet the reply makes
    // no real progress: it must time out, not run for the 3 s it would take.
    IMAPScript script;
    script.expect("A0001 NOOP\r\n");
    for (int i = 0; i < 60; ++i)
        script.send("*").pause(50ms);
    script.send("\r\nA0001 OK\r\n");
    ScriptedIMAPServer server(script);
    // The read timeout is 300 ms. The 60 bytes paced 50 ms apart would take 3 s in all, so the 2 s
    // bound below tells a real timeout apart from a read that waits for the whole reply.
    auto session = connectTo(server, {}, 300ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(connectionErrorOf([&] { session->transport().command("NOOP"); }).kind(), IMAPConnectionError::Kind::timeout);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

TEST(IMAPSessionTransport, SilenceTimesOutAndCancelsTheConnection)
{
    ScriptedIMAPServer server(IMAPScript()
            .expect("A0001 NOOP\r\n")
            .pause(600ms)
            .send("A0001 OK too late\r\n"));
    {
        // 200 ms is well under the server's 600 ms pause, so the command times out first.
        auto session = connectTo(server, {}, 200ms);
        auto error = connectionErrorOf([&] { session->transport().command("NOOP"); });
        EXPECT_EQ(error.description(), "The IMAP server did not respond in time.");
        // The connection is gone: the late reply is never read.
        std::this_thread::sleep_for(700ms);
        // The 700 ms wait outlasts the server's 600 ms pause, so the late reply would be readable
        // if the socket were still open; the read reports connectionClosed instead.
        EXPECT_EQ(connectionErrorOf([&] { session->transport().readLine(); }).kind(), IMAPConnectionError::Kind::connectionClosed);
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, PeerCloseEndsTheReadWithConnectionClosed)
{
    ScriptedIMAPServer server(IMAPScript().send("* partial line").close());
    {
        auto session = connectTo(server);
        // The sent text lacks its CRLF, so the close ends readLine with an error rather than
        // returning the partial line.
        auto error = connectionErrorOf([&] { session->transport().readLine(); });
        EXPECT_EQ(error.description(), "The IMAP connection closed unexpectedly.");
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, SendingToAClosedPeerFailsWithoutKillingTheProcess)
{
    ScriptedIMAPServer server(IMAPScript().close());
    auto session = connectTo(server);
    server.finish();
    // 1 MiB per send, up to 50 MiB in all, is far more than socket buffers hold, so a write does
    // reach the closed peer. By default POSIX raises SIGPIPE on such a write, which would end the
    // process; the test passes only if send throws Error instead.
    std::string big(1 << 20, 'x');
    // The first write may still be accepted by the kernel; a later one must fail.
    EXPECT_THROW(for (int i = 0; i < 50; ++i) session->transport().send(big), Error);
}

TEST(IMAPSessionTransport, CancellationEndsAPendingReadAtOnce)
{
    // The script expects NOOP but never answers, and the 30 s read timeout is far beyond the 5 s
    // bound, so only the stop request can end the wait.
    ScriptedIMAPServer server(IMAPScript().expect("A0001 NOOP\r\n"));
    std::stop_source stop;
    {
        auto session = connectTo(server, stop.get_token(), 30s);
        // std::jthread joins in its destructor, and it is declared after the session, so the
        // canceller has finished before the session is destroyed.
        std::jthread canceller([&] {
            std::this_thread::sleep_for(150ms);
            stop.request_stop();
        });
        auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(session->transport().command("NOOP"), CancellationError);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        // The token stays stopped, so any later read fails the same way.
        EXPECT_THROW(session->transport().readLine(), CancellationError);
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, CancellationEndsAPendingHandshakeAndCancelEndsAPendingRead)
{
    LoopbackSocket silent(true); // accepts TCP, never answers the TLS hello
    std::stop_source stop;
    // The constructor does not connect; connected() does. Here connected() waits in the TLS
    // handshake until the stop request arrives.
    IMAPSession handshaking("127.0.0.1", silent.port(), stop.get_token(), 30s);
    std::jthread canceller([&] {
        std::this_thread::sleep_for(150ms);
        stop.request_stop();
    });
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(handshaking.connected(), CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    ScriptedIMAPServer server {IMAPScript()};
    {
        auto reading = connectTo(server, {}, 30s);
        std::jthread owner([&] {
            std::this_thread::sleep_for(150ms);
            // cancel() from another thread is not a stop request: the blocked read ends as
            // connectionClosed rather than CancellationError.
            reading->cancel();
        });
        EXPECT_EQ(connectionErrorOf([&] { reading->transport().readLine(); }).kind(), IMAPConnectionError::Kind::connectionClosed);
    }
    EXPECT_THAT(server.finish(), IsEmpty());
}

TEST(IMAPSessionTransport, AnAlreadyCancelledTaskSendsNothing)
{
    ScriptedIMAPServer server {IMAPScript()};
    std::stop_source stop;
    {
        auto session = connectTo(server, stop.get_token());
        // The session is already connected, so the stop has to be checked before anything is
        // written; the server receives no bytes at all.
        stop.request_stop();
        EXPECT_THROW(session->transport().command("NOOP"), CancellationError);
    }
    server.finish();
    EXPECT_EQ(server.received(), "");
}

TEST(IMAPSessionTransport, UnusableHostOrPortIsAnInvalidServer)
{
    struct Case {
        std::string host;
        int port;
    };
    // The cases are an empty host; ports 0, -1 and 65536, which fall outside 1 to 65535; and a
    // host with an embedded NUL, built with an explicit length of 3 so that the NUL is kept.
    for (const Case& c : {Case {"", 993}, Case {"imap.example.test", 0}, Case {"imap.example.test", -1},
             Case {"imap.example.test", 65536}, Case {std::string("a\0b", 3), 993}}) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        // The constructor itself throws here, before any connection is attempted.
        auto error = connectionErrorOf([&] { IMAPSession session(c.host, c.port); });
        EXPECT_EQ(error.description(), "The IMAP server address is invalid.");
    }
}

TEST(IMAPSessionTransport, ARefusedConnectionIsThePlatformError)
{
    // The temporary socket is bound but never listens, and it closes at the end of this statement,
    // leaving a port that refuses connections.
    int port = LoopbackSocket(false).port(); // nothing listens there once it is closed
    IMAPSession session("127.0.0.1", port, {}, 2s);
    try {
        session.connected();
        ADD_FAILURE() << "connected to a closed port";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ECONNREFUSED);
    }
}

TEST(IMAPSessionTransport, AServerThatNeverCompletesTheHandshakeTimesOut)
{
    // The kernel accepts the TCP connection into the backlog; no TLS ever answers.
    LoopbackSocket listener(true);
    // The same 200 ms read timeout also bounds the wait for the TLS handshake.
    IMAPSession session("127.0.0.1", listener.port(), {}, 200ms);
    auto error = connectionErrorOf([&] { session.connected(); });
    EXPECT_EQ(error.kind(), IMAPConnectionError::Kind::timeout);
}

// The description of the transport error that connecting to the server ends with.
std::string connectionFailure(const ScriptedIMAPServer& server, const std::string& host = "127.0.0.1")
{
    // Returns the PlatformError description when connecting fails and "connected" when it
    // succeeds; other exception types propagate to the test.
    IMAPSession session(host, server.port(), {}, 5s);
    try {
        session.connected();
    } catch (const PlatformError& error) {
        return error.description();
    }
    return "connected";
}

TEST(IMAPSessionTransport, AnUntrustedCertificateFailsTheHandshakeWithTheTLSError)
{
    ScriptedIMAPServer server(IMAPScript().send(greeting), ServerCertificate::untrusted);
    EXPECT_THAT(connectionFailure(server), ::testing::HasSubstr("certificate verification failed"));
    server.finish();
    // An empty received() shows that after the failed handshake no client bytes reached the
    // server.
    EXPECT_EQ(server.received(), "");
}

TEST(IMAPSessionTransport, TheHostNameMustMatchTheCertificate)
{
    // The certificate names localhost and 127.0.0.1, and both are accepted.
    for (std::string host : {"localhost", "127.0.0.1"}) {
        ScriptedIMAPServer server(IMAPScript().send(greeting));
        // Both names have to yield a completed connection.
        EXPECT_EQ(connectionFailure(server, host), "connected");
        server.finish();
    }
    // A certificate issued for another host fails verification with the same error text as an
    // untrusted one.
    ScriptedIMAPServer server(IMAPScript().send(greeting), ServerCertificate::otherHost);
    EXPECT_THAT(connectionFailure(server), ::testing::HasSubstr("certificate verification failed"));
}

} // namespace
} // namespace velmora::testing
