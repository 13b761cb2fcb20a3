#include "oauth/LoopbackRedirect.h"

#include "imap/Cancellation.h"
#include "oauth/FormEncoding.h"
#include "oauth/OAuthError.h"
#include "platform/Error.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace velmora {

namespace {

constexpr std::size_t maximumHead = 8192;
constexpr int pollStep = 200; // ms: how soon a stop request is seen

bool readable(int fd, int milliseconds)
{
    pollfd entry {fd, POLLIN, 0};
    return ::poll(&entry, 1, milliseconds) > 0;
}

// The request's head, or what came of it within a few seconds.
std::string readHead(int fd, std::stop_token stop)
{
    std::string head;
    // At most 25 polls of 200 ms (about 5 seconds) per connection, counted whether or not data
    // arrived. Reading ends early on a stop request, a closed or failed connection, the blank line
    // that ends the head, or 8192 bytes.
    for (int waited = 0; waited < 5000 && !stop.stop_requested(); waited += pollStep) {
        if (!readable(fd, pollStep))
            continue;
        char buffer[2048];
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        head.append(buffer, static_cast<std::size_t>(count));
        if (head.find("\r\n\r\n") != std::string::npos || head.size() >= maximumHead)
            break;
    }
    return head;
}

void reply(int fd, std::string_view status, std::string_view message)
{
    const std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Velmora</title></head>"
                             "<body><p>" + std::string(message) + "</p></body></html>";
    // Connection: close and Content-Length let the browser finish the page even though the socket
    // is closed right after.
    const std::string response = "HTTP/1.1 " + std::string(status)
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page;
    std::size_t sent = 0;
    while (sent < response.size()) {
        // MSG_NOSIGNAL keeps a browser that has already hung up from raising SIGPIPE. A failed or
        // zero-byte send just stops, since the outcome does not depend on the page arriving.
        const ssize_t count = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<std::size_t>(count);
    }
}

} // namespace

RedirectOutcome readRedirect(std::string_view requestHead, std::string_view expectedState)
{
    // Only the request line is parsed: "GET /?code=abc&state=xyz HTTP/1.1" gives the target
    // "/?code=abc&state=xyz".
    const std::string_view line = requestHead.substr(0, requestHead.find("\r\n"));
    if (!line.starts_with("GET /"))
        return {};
    std::string_view target = line.substr(4);
    target = target.substr(0, target.find(' '));
    const auto question = target.find('?');
    // The path must be exactly "/" and a query must be present; "/favicon.ico" or a bare "/" gets
    // the default outcome.
    if (target.substr(0, question) != "/" || question == std::string_view::npos)
        return {};
    const auto fields = form::decoded(target.substr(question + 1));
    if (!fields)
        return {};
    const auto state = form::field(*fields, "state");
    // A missing or different state, or an empty expected state, gives the default outcome rather
    // than an error, so a stray request cannot end the wait.
    if (!state || *state != expectedState || expectedState.empty())
        return {};
    // An error field wins over any code in the same query.
    if (auto error = form::field(*fields, "error")) {
        std::string text = *error == "access_denied" ? "The sign-in was declined at the provider"
                                                     : "The provider refused the sign-in (" + providerText(*error) + ")";
        if (auto description = form::field(*fields, "error_description"); description && !description->empty())
            text += ": " + providerText(*description);
        return {RedirectOutcome::Kind::error, text};
    }
    auto code = form::field(*fields, "code");
    if (!code || code->empty())
        return {};
    return {RedirectOutcome::Kind::code, *code};
}

LoopbackRedirect::LoopbackRedirect()
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    if (socket_.get() < 0)
        throw PlatformError(errno);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(socket_.get(), 8) != 0
        || ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw PlatformError(errno);
    uri_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
}

std::string LoopbackRedirect::awaitCode(std::string_view state, std::chrono::seconds timeout, std::stop_token stop)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round polls the listener for 200 ms, so the deadline and a stop request are both
    // checked at least that often.
    while (std::chrono::steady_clock::now() < deadline) {
        throwIfCancelled(stop);
        if (!readable(socket_.get(), pollStep))
            continue;
        platform::FileDescriptor connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // A failed accept is retried on the next round rather than reported.
        if (connection.get() < 0)
            continue;
        // A head cut short by a stop is classified like any other; unless it yields a result, the
        // next round's cancellation check throws.
        const RedirectOutcome outcome = readRedirect(readHead(connection.get(), stop), state);
        switch (outcome.kind) {
        case RedirectOutcome::Kind::code:
            reply(connection.get(), "200 OK", "Velmora is signed in. You can close this window.");
            return outcome.value;
        case RedirectOutcome::Kind::error:
            reply(connection.get(), "200 OK", "The sign-in did not finish. You can close this window.");
            throw OAuthError(OAuthError::Kind::refused, outcome.value);
        case RedirectOutcome::Kind::unrelated:
            // An unrelated request is answered, and the wait goes on under the same deadline.
            reply(connection.get(), "404 Not Found", "Nothing here.");
            break;
        }
    }
    throw OAuthError(OAuthError::Kind::timedOut, "The sign-in was not finished in the browser in time");
}

} // namespace velmora
