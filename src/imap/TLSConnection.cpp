/*
 * A nonblocking TCP and TLS client. Each public call (open, receive, sendAll) runs inside an
 * OperationScope that checks for cancellation, hooks the stop token to cancel() and blocks
 * SIGPIPE. OpenSSL calls are repeated by drive(), which parks in waitFor() on the socket and an
 * eventfd. cancel() from any thread shuts the socket down under a mutex and signals the eventfd so
 * that the poll wakes. open() must come first: it resolves the host, tries each address in turn,
 * then sets up the TLS context and handshakes with peer verification.
 */
#include "imap/TLSConnection.h"

#include "imap/Cancellation.h"
#include "imap/IMAPConnectionError.h"
#include "imap/SigpipeGuard.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <memory>

namespace velmora {
namespace {

// The text is an address literal when inet_pton accepts it as IPv4 or IPv6; 16 bytes hold either
// form.
bool isIPAddress(const std::string& host)
{
    unsigned char address[16];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// OpenSSL's own text for the failure at the top of this thread's error queue.
PlatformError tlsError(const std::string& what)
{
    // This text is kept when the error queue is empty; clearing the queue afterwards stops a later
    // failure from reporting a stale entry.
    char reason[256] = "unknown error";
    if (unsigned long code = ERR_peek_last_error())
        ERR_error_string_n(code, reason, sizeof reason);
    ERR_clear_error();
    return PlatformError::withMessage(what + ": " + reason);
}

int millisecondsUntil(Deadline deadline)
{
    // Rounding up means 0.3 ms left becomes 1 ms, not an early 0. A deadline already past clamps
    // to 0, which waitFor treats as expiry; a very distant one clamps to INT_MAX to fit poll's
    // int.
    auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(remaining.count(), 0, INT_MAX));
}

} // namespace

// What every public operation holds while it runs: a stop request cancels the
// connection (waking the pending poll), and SIGPIPE cannot end the process.
class TLSConnection::OperationScope {
public:
    // Members initialise in declaration order, so the cancellation check runs before onStop_
    // exists. A stop_callback built on an already-stopped token would call cancel() at once.
    OperationScope(TLSConnection& connection, const std::stop_token& stop)
        : checked_((throwIfCancelled(stop), true))
        , onStop_(stop, [&connection] { connection.cancel(); })
    {
        // Once the callback is in place, a stop request or an earlier cancel() is reported here.
        connection.throwIfUnusable(stop);
    }

private:
    bool checked_; // a task cancelled before it starts leaves the connection alone
    std::stop_callback<std::function<void()>> onStop_;
    SigpipeGuard sigpipe_;
};

TLSConnection::TLSConnection(std::string host, int port)
    : host_(std::move(host))
{
    // A NUL inside the host would cut it short when it is passed as a C string to getaddrinfo and
    // OpenSSL.
    if (host_.empty() || host_.find('\0') != std::string::npos || port < 1 || port > 65535)
        throw IMAPConnectionError::invalidServer();
    port_ = static_cast<std::uint16_t>(port);
    // Nothing ever reads the eventfd, so once cancel() writes to it, it stays readable and wakes
    // every later poll. Nonblocking mode keeps that write from blocking.
    wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0)
        throw PlatformError(errno);
}

TLSConnection::~TLSConnection()
{
    // Nothing is sent on the way out: no close_notify, no LOGOUT.
    SSL_free(ssl_);
    SSL_CTX_free(context_);
    closeSocket();
    ::close(wakeDescriptor_);
}

void TLSConnection::cancel()
{
    // The flag is set before the wake-up, so a waiter woken by either the socket or the eventfd
    // sees it in throwIfUnusable.
    cancelled_ = true;
    {
        std::lock_guard lock(socketMutex_);
        if (socket_ >= 0)
            ::shutdown(socket_, SHUT_RDWR);
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeDescriptor_, &one, sizeof one);
}

void TLSConnection::throwIfUnusable(const std::stop_token& stop) const
{
    throwIfCancelled(stop);
    if (cancelled_)
        throw IMAPConnectionError::connectionClosed();
}

void TLSConnection::open(Deadline deadline, const std::stop_token& stop)
{
    OperationScope scope(*this, stop);
    if (ssl_)
        return; // already open
    connectSocket(deadline, stop);
    handshake(deadline, stop);
}

void TLSConnection::adoptSocket(int socket)
{
    // The descriptor is published under the lock so that a concurrent cancel() shuts down this
    // socket.
    std::lock_guard lock(socketMutex_);
    socket_ = socket;
}

void TLSConnection::closeSocket()
{
    std::lock_guard lock(socketMutex_);
    if (socket_ >= 0)
        ::close(socket_);
    socket_ = -1;
}

void TLSConnection::connectSocket(Deadline deadline, const std::stop_token& stop)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // AF_UNSPEC asks for both IPv4 and IPv6 addresses; the port goes in as a decimal service
    // string.
    int status = ::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found);
    // EAI_SYSTEM puts its detail in errno; the other codes have their own text from gai_strerror.
    if (status == EAI_SYSTEM)
        throw PlatformError(errno);
    if (status != 0)
        throw PlatformError::withMessage(::gai_strerror(status), host_);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, &::freeaddrinfo);

    // The starting value is thrown only when no address was tried; otherwise each failure
    // overwrites it, so the last address's error is reported.
    int lastError = ECONNREFUSED;
    for (addrinfo* address = found; address; address = address->ai_next) {
        // The nonblocking socket makes connect return EINPROGRESS, so the wait is bounded by the
        // deadline and by cancellation.
        int descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address->ai_protocol);
        if (descriptor < 0) {
            lastError = errno;
            continue;
        }
        adoptSocket(descriptor);
        throwIfUnusable(stop); // a cancel that came before the socket existed
        if (::connect(descriptor, address->ai_addr, address->ai_addrlen) == 0)
            return;
        if (errno == EINPROGRESS) {
            // Writability means the connect has finished, successfully or not; SO_ERROR says
            // which.
            waitFor(Direction::write, deadline, stop);
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                return;
            lastError = error ? error : errno;
        } else {
            lastError = errno;
        }
        // The failed descriptor is closed before the next address is tried, so socket_ only ever
        // holds the current attempt.
        closeSocket();
    }
    throw PlatformError(lastError);
}

void TLSConnection::configureVerification()
{
    // For an address literal, the certificate is checked against the IP and no SNI is sent; for a
    // name, the name goes out as SNI and is matched against the certificate.
    if (isIPAddress(host_)) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str());
    } else {
        SSL_set_tlsext_host_name(ssl_, host_.c_str());
        SSL_set1_host(ssl_, host_.c_str());
    }
}

void TLSConnection::handshake(Deadline deadline, const std::stop_token& stop)
{
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_)
        throw tlsError("TLS setup failed");
    SSL_CTX_set_default_verify_paths(context_);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // A peer that drops TCP without close_notify has closed the stream.
    SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    ssl_ = SSL_new(context_);
    if (!ssl_ || SSL_set_fd(ssl_, socket_) != 1)
        throw tlsError("TLS setup failed");
    // SSL_write may return after writing only part of the buffer; sendAll loops over the
    // remainder.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE);
    configureVerification();

    Outcome outcome = drive([this] { return SSL_connect(ssl_); }, deadline, stop);
    if (outcome.result > 0)
        return;
    // The verification result is checked first so that a certificate failure carries its own
    // reason, not a generic handshake error.
    long verification = SSL_get_verify_result(ssl_);
    if (verification != X509_V_OK)
        throw PlatformError::withMessage(std::string("TLS certificate verification failed: ")
            + X509_verify_cert_error_string(verification));
    throwTransportError(outcome, "TLS handshake failed");
}

TLSConnection::Outcome TLSConnection::drive(const std::function<int()>& call, Deadline deadline, const std::stop_token& stop)
{
    for (;;) {
        // Clearing the queue before each call means SSL_get_error describes only this call.
        ERR_clear_error();
        int result = call();
        if (result > 0)
            return {result, SSL_ERROR_NONE, 0};
        int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            waitFor(error == SSL_ERROR_WANT_WRITE ? Direction::write : Direction::read, deadline, stop);
            continue;
        }
        // errno is captured before throwIfUnusable runs, since later calls may overwrite it.
        Outcome outcome {result, error, errno};
        // A failure caused by cancel()'s shutdown surfaces as cancellation or connectionClosed,
        // not as a transport error.
        throwIfUnusable(stop);
        return outcome;
    }
}

void TLSConnection::throwTransportError(const Outcome& outcome, const char* what)
{
    // A syscall failure with errno set becomes PlatformError; one without errno, or a clean TLS
    // close, becomes connectionClosed; anything else gets OpenSSL's text.
    if (outcome.sslError == SSL_ERROR_SYSCALL && outcome.systemError != 0)
        throw PlatformError(outcome.systemError);
    if (outcome.sslError == SSL_ERROR_SYSCALL || outcome.sslError == SSL_ERROR_ZERO_RETURN)
        throw IMAPConnectionError::connectionClosed();
    throw tlsError(what);
}

std::string TLSConnection::receive(std::size_t maximum, Deadline deadline, const std::stop_token& stop)
{
    OperationScope scope(*this, stop);
    if (!ssl_)
        throw IMAPConnectionError::connectionClosed();
    // SSL_read takes an int length, so a maximum of 0 becomes 1 and anything above INT_MAX is cut
    // down to it.
    std::string bytes(std::clamp<std::size_t>(maximum, 1, INT_MAX), '\0');
    int size = static_cast<int>(bytes.size());
    Outcome outcome = drive([&] { return SSL_read(ssl_, bytes.data(), size); }, deadline, stop);
    if (outcome.result > 0) {
        bytes.resize(static_cast<std::size_t>(outcome.result));
        return bytes;
    }
    // Both a close_notify and a syscall end with errno 0 count as the end of the stream.
    if (outcome.sslError == SSL_ERROR_ZERO_RETURN || (outcome.sslError == SSL_ERROR_SYSCALL && outcome.systemError == 0))
        return {}; // the peer closed the stream
    throwTransportError(outcome, "TLS receive failed");
}

void TLSConnection::sendAll(std::string_view bytes, Deadline deadline, const std::stop_token& stop)
{
    OperationScope scope(*this, stop);
    if (!ssl_)
        throw IMAPConnectionError::connectionClosed();
    while (!bytes.empty()) {
        // Each SSL_write is capped at INT_MAX bytes; the returned count advances the view.
        int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        Outcome outcome = drive([&] { return SSL_write(ssl_, bytes.data(), size); }, deadline, stop);
        if (outcome.result <= 0)
            throwTransportError(outcome, "TLS send failed");
        bytes.remove_prefix(static_cast<std::size_t>(outcome.result));
    }
}

void TLSConnection::waitFor(Direction direction, Deadline deadline, const std::stop_token& stop)
{
    // The second descriptor is the eventfd, so cancel() wakes this poll even when the socket stays
    // idle.
    pollfd descriptors[2] = {
        {socket_, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0},
        {wakeDescriptor_, POLLIN, 0},
    };
    for (;;) {
        throwIfUnusable(stop);
        int timeout = millisecondsUntil(deadline);
        // Expiry is checked before each poll, so an EINTR retry uses the time that is left.
        if (timeout == 0) {
            // The transport is torn down so nothing that arrives later is read.
            cancel();
            throw IMAPConnectionError::timeout();
        }
        int ready = ::poll(descriptors, 2, timeout);
        if (ready < 0 && errno != EINTR)
            throw PlatformError(errno);
        if (ready > 0) {
            throwIfUnusable(stop);
            // revents also carries POLLERR or POLLHUP, so a failed socket returns here and the
            // OpenSSL call reports the failure. A wake from the eventfd alone was already caught
            // by throwIfUnusable.
            if (descriptors[0].revents != 0)
                return;
        }
    }
}

} // namespace velmora
