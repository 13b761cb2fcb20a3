// The connection test: a TLS connection and the server's first line, nothing sent.
#include "imap/IMAPConnection.h"
#include "imap/IMAPConnectionError.h"
#include "imap/TLSConnection.h"
#include "model/Text.h"

namespace velmora {

void IMAPConnection::checkServer(const std::string& host, int port, std::chrono::milliseconds timeout, std::stop_token stop) const
{
    TLSConnection connection(host, port);
    // One limit for the whole test: connecting, the handshake and the greeting.
    Deadline deadline = std::chrono::steady_clock::now() + timeout;
    connection.open(deadline, stop);
    std::string greeting = connection.receive(4096, deadline, stop);
    if (greeting.empty() || !text::isValidUTF8(greeting))
        throw IMAPConnectionError::connectionClosed();
    if (!greeting.starts_with("*"))
        throw IMAPConnectionError::serverRejected(text::trimmed(greeting));
}

} // namespace velmora
