/*
 * Runs a TLS IMAP server for one client and checks that client against a fixed script. The
 * constructor binds a loopback listener on a port the system picks, issues the server certificate
 * and starts a thread in run(). That thread accepts one connection, completes the handshake and
 * plays each step in order. Expect steps match incoming bytes against unmatched_, which readSome
 * fills and which also feeds received_. Failures collect under mutex_ and finish() returns them
 * after joining the thread. The destructor signals the wake_ eventfd so any wait in progress ends
 * early.
 */
#include "support/imap/ScriptedIMAPServer.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace velmora::testing {
namespace {

// How long the server waits for a client to connect or to send more.
constexpr std::chrono::milliseconds patience {10'000};

// Escapes CR, LF and other control bytes so a failure message stays on one line, e.g. "A1 OK\r\n"
// becomes the text A1 OK\r\n with visible backslashes; bytes 0x01 and 0x7f become \x01 and \x7f.
std::string printable(const std::string& bytes)
{
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else
            text += static_cast<char>(c);
    }
    // The cut counts the escaped text, so a 400-character limit can show fewer than 400 original
    // bytes.
    return text.size() > 400 ? text.substr(0, 400) + "..." : text;
}

// Writing to a socket whose peer has closed raises SIGPIPE, which ends the process by default;
// with the signal blocked on the server thread, the write fails instead and play() sees SSL_write
// return a non-positive count.
void blockSigpipeOnThisThread()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

} // namespace

// Each builder appends one step and returns the script so calls chain, e.g.
// expect(...).send(...).close().
IMAPScript& IMAPScript::expect(std::string bytes)
{
    steps_.push_back({Step::Kind::expect, std::move(bytes)});
    return *this;
}

IMAPScript& IMAPScript::send(std::string bytes)
{
    steps_.push_back({Step::Kind::send, std::move(bytes)});
    return *this;
}

// Each piece becomes its own send step and so its own SSL_write; an empty list adds no step.
IMAPScript& IMAPScript::sendPieces(const std::vector<std::string>& pieces)
{
    for (const std::string& piece : pieces)
        send(piece);
    return *this;
}

IMAPScript& IMAPScript::pause(std::chrono::milliseconds delay)
{
    steps_.push_back({Step::Kind::pause, {}, delay});
    return *this;
}

IMAPScript& IMAPScript::close()
{
    steps_.push_back({Step::Kind::close, {}});
    return *this;
}

// For {"* OK", "A1 OK"} this gives "* OK\r\nA1 OK\r\n"; an empty list gives an empty string.
std::string lines(const std::vector<std::string>& replyLines)
{
    std::string text;
    for (const std::string& line : replyLines)
        text += line + "\r\n";
    return text;
}

ScriptedIMAPServer::ScriptedIMAPServer(IMAPScript script, ServerCertificate certificate)
    : script_(std::move(script))
{
    TestCertificateAuthority& trusted = TestCertificateAuthority::trusted();
    if (certificate == ServerCertificate::untrusted)
        identity_ = TestCertificateAuthority::untrusted().issueServerIdentity();
    else if (certificate == ServerCertificate::otherHost)
        identity_ = trusted.issueServerIdentity("DNS:imap.other.example.test");
    else
        identity_ = trusted.issueServerIdentity();
    // Port 0 in the address lets bind pick a free port, which getsockname then reads back into
    // address for port_.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("scripted server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // The eventfd is never read, so once the destructor writes to it, it stays readable and every
    // later waitReadable returns false.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The thread starts last so that run() sees the listener, identity and wake descriptor already
    // set.
    thread_ = std::thread([this] { run(); });
}

// The write wakes a poll in progress so run() stops without waiting out its ten-second patience;
// the join comes before the closes because the thread still uses both descriptors.
ScriptedIMAPServer::~ScriptedIMAPServer()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
    ::close(wake_);
}

// Joining first makes failures_ final; after the join, joinable() is false, so a second finish()
// or the destructor does not join again.
std::vector<std::string> ScriptedIMAPServer::finish()
{
    if (thread_.joinable())
        thread_.join();
    std::lock_guard lock(mutex_);
    return failures_;
}

std::string ScriptedIMAPServer::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void ScriptedIMAPServer::fail(std::string what)
{
    std::lock_guard lock(mutex_);
    failures_.push_back(std::move(what));
}

// True only when the descriptor has an event and wake_ has none; a timeout, a poll error or a wake
// signal all yield false.
bool ScriptedIMAPServer::waitReadable(int descriptor, std::chrono::milliseconds limit)
{
    pollfd descriptors[2] = {{descriptor, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = ::poll(descriptors, 2, static_cast<int>(limit.count()));
    return ready > 0 && descriptors[0].revents != 0 && descriptors[1].revents == 0;
}

void ScriptedIMAPServer::run()
{
    blockSigpipeOnThisThread();
    if (!waitReadable(listener_, patience)) {
        fail("no client connected");
        return;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Ten-second send and receive timeouts keep SSL_read and SSL_write from blocking past the
    // patience if the client stalls mid-record.
    timeval limit {static_cast<time_t>(patience.count() / 1000), 0};
    ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, identity_.certificate.get());
    SSL_CTX_use_PrivateKey(context, identity_.privateKey.get());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client_);
    // handshakeCompleted_ is set before the script plays, so a test can tell a refused certificate
    // (false) from a script failure (true).
    if (SSL_accept(ssl) == 1) {
        handshakeCompleted_ = true;
        play(ssl);
    } else {
        fail("TLS handshake failed");
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(client_);
}

// Steps run strictly in order; a failed expect or write stops the script, and a close step shuts
// down TLS and returns without draining, so nothing after it is checked.
void ScriptedIMAPServer::play(SSL* ssl)
{
    for (const IMAPScript::Step& step : script_.steps()) {
        switch (step.kind) {
        case IMAPScript::Step::Kind::expect:
            if (!expect(ssl, step.bytes))
                return;
            break;
        case IMAPScript::Step::Kind::send:
            // A client that has gone away cannot take the bytes; the test
            // judges that from the client's side.
            if (SSL_write(ssl, step.bytes.data(), static_cast<int>(step.bytes.size())) <= 0)
                return;
            break;
        case IMAPScript::Step::Kind::pause:
            std::this_thread::sleep_for(step.delay);
            break;
        case IMAPScript::Step::Kind::close:
            SSL_shutdown(ssl);
            return;
        }
    }
    drainUntilClosed(ssl);
}

// SSL_pending covers bytes OpenSSL has already decrypted but not yet handed out; they no longer
// show on the socket, so polling alone could time out with data waiting.
std::string ScriptedIMAPServer::readSome(SSL* ssl)
{
    if (SSL_pending(ssl) == 0 && !waitReadable(client_, patience))
        return {};
    char buffer[16384];
    int count = SSL_read(ssl, buffer, sizeof buffer);
    if (count <= 0)
        return {};
    std::string bytes(buffer, static_cast<std::size_t>(count));
    // received_ is locked because received() reads it from the test thread while this thread
    // appends.
    std::lock_guard lock(mutex_);
    received_ += bytes;
    return bytes;
}

// Compares only the overlap of what has arrived with what is expected, so a mismatch fails at once
// without waiting for more. Example: expecting "A1 NOOP\r\n" with "A1 NO" received compares five
// bytes, matches and reads more; with "A1 NOOP\r\nA2" received, the nine expected bytes are erased
// and "A2" stays for the next expect step.
bool ScriptedIMAPServer::expect(SSL* ssl, const std::string& bytes)
{
    for (;;) {
        std::size_t compared = std::min(unmatched_.size(), bytes.size());
        if (unmatched_.compare(0, compared, bytes, 0, compared) != 0) {
            fail("expected \"" + printable(bytes) + "\" but the client sent \"" + printable(unmatched_) + "\"");
            return false;
        }
        if (compared == bytes.size()) {
            unmatched_.erase(0, bytes.size());
            return true;
        }
        std::string more = readSome(ssl);
        if (more.empty()) {
            fail("the client stopped before sending \"" + printable(bytes) + "\"; it sent \"" + printable(unmatched_) + "\"");
            return false;
        }
        unmatched_ += more;
    }
}

// Leftover unmatched bytes plus whatever arrives until end of stream, timeout or wake signal all
// count as unexpected; a client that closes cleanly ends the loop with nothing extra.
void ScriptedIMAPServer::drainUntilClosed(SSL* ssl)
{
    std::string extra = unmatched_;
    for (std::string more; !(more = readSome(ssl)).empty();)
        extra += more;
    if (!extra.empty())
        fail("unexpected bytes after the script: \"" + printable(extra) + "\"");
}

} // namespace velmora::testing
