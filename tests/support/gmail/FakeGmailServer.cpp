// The transport of the fake: listening, TLS, reading command lines and
// writing replies. What to answer is in FakeGmailCommands.cpp.
#include "support/gmail/FakeGmailServer.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace velmora::testing {
namespace {

// How long the server waits for a client to send more before giving up on it.
constexpr int patienceMilliseconds = 10'000;

// Written once per connection after the TLS handshake, before any command is read.
const char* const greeting = "* OK Gimap ready for requests from 127.0.0.1\r\n";

} // namespace

FakeGmailServer::FakeGmailServer() : FakeGmailServer(Options {}) {}

FakeGmailServer::FakeGmailServer(Options options)
    : options_(std::move(options))
    , identity_(TestCertificateAuthority::trusted().issueServerIdentity())
{
    // Binding port zero on loopback lets the kernel pick a free port, which getsockname then reads
    // into port_.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(listener_, 4) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("fake Gmail server: cannot listen on 127.0.0.1");
    port_ = ntohs(address.sin_port);
    // Written once, by the destructor, and never read, so it stays readable and wakes every later
    // poll.
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, once listener_ and wake_ exist, because run uses both.
    thread_ = std::thread([this] { run(); });
}

FakeGmailServer::~FakeGmailServer()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
    // Joined before the descriptors are closed, so the thread never polls a closed descriptor.
    thread_.join();
    ::close(listener_);
    ::close(wake_);
}

std::vector<std::string> FakeGmailServer::commands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

bool FakeGmailServer::waitReadable(int descriptor)
{
    pollfd descriptors[2] = {{descriptor, POLLIN, 0}, {wake_, POLLIN, 0}};
    int ready = ::poll(descriptors, 2, patienceMilliseconds);
    // False on timeout or error, or when shutdown has been signalled, even if the client also has
    // data.
    return ready > 0 && descriptors[0].revents != 0 && descriptors[1].revents == 0;
}

void FakeGmailServer::run()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    for (;;) {
        pollfd descriptors[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(descriptors, 2, -1) < 0 || descriptors[1].revents != 0)
            return;
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // Clients are served one at a time on this thread; a second connection waits in the
        // backlog until the first ends.
        if (client >= 0)
            serve(client);
    }
}

void FakeGmailServer::serve(int client)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(context, identity_.certificate.get());
    SSL_CTX_use_PrivateKey(context, identity_.privateKey.get());
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, client);
    // The 10-second socket timeouts bound blocking reads and writes inside OpenSSL, including the
    // handshake, which waitReadable does not cover.
    timeval limit {patienceMilliseconds / 1000, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (SSL_accept(ssl) == 1)
        converse(ssl, client);
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(client);
}

void FakeGmailServer::converse(SSL* ssl, int client)
{
    std::string buffer;
    // The selection lives per connection, so each new connection starts with none.
    std::string selected;
    if (SSL_write(ssl, greeting, static_cast<int>(std::char_traits<char>::length(greeting))) <= 0)
        return;
    while (auto line = readLine(ssl, client, buffer)) {
        std::optional<std::string> reply = answer(*line, selected);
        if (!reply) { // a fault: drop or stall mid-conversation
            // A stall keeps reading and discarding lines until the client closes, stays quiet for
            // the patience period, or the server shuts down.
            if (mailbox([](FakeGmailMailbox& m) { return m.faults.stallInsteadOfDropping; }))
                while (readLine(ssl, client, buffer)) {
                }
            SSL_shutdown(ssl);
            return;
        }
        if (SSL_write(ssl, reply->data(), static_cast<int>(reply->size())) <= 0)
            return;
    }
}

std::optional<std::string> FakeGmailServer::readLine(SSL* ssl, int client, std::string& buffer)
{
    for (;;) {
        if (std::size_t end = buffer.find("\r\n"); end != std::string::npos) {
            std::string line = buffer.substr(0, end);
            buffer.erase(0, end + 2);
            return line;
        }
        // OpenSSL may already hold decrypted bytes that polling the socket cannot see, so the wait
        // is skipped while SSL_pending reports any.
        if (SSL_pending(ssl) == 0 && !waitReadable(client))
            return std::nullopt;
        char bytes[16384];
        // Lines are split only on CRLF; bytes after the first line stay in buffer for the next
        // call.
        int count = SSL_read(ssl, bytes, sizeof bytes);
        if (count <= 0)
            return std::nullopt;
        buffer.append(bytes, static_cast<std::size_t>(count));
    }
}

} // namespace velmora::testing
