#include "imap/IMAPConnectionError.h"

namespace velmora {

IMAPConnectionError::IMAPConnectionError(Kind kind, std::string detail, std::int64_t byteCount)
    : kind_(kind)
    , detail_(std::move(detail))
    , byteCount_(byteCount)
{
}

IMAPConnectionError IMAPConnectionError::serverRejected(std::string line) { return {Kind::serverRejected, std::move(line)}; }
IMAPConnectionError IMAPConnectionError::authenticationFailed(std::string line) { return {Kind::authenticationFailed, std::move(line)}; }
IMAPConnectionError IMAPConnectionError::messageTooLarge(std::int64_t byteCount) { return {Kind::messageTooLarge, {}, byteCount}; }
IMAPConnectionError IMAPConnectionError::invalidServer() { return {Kind::invalidServer, {}}; }
IMAPConnectionError IMAPConnectionError::timeout() { return {Kind::timeout, {}}; }
IMAPConnectionError IMAPConnectionError::connectionClosed() { return {Kind::connectionClosed, {}}; }
IMAPConnectionError IMAPConnectionError::unsafeArgument(std::string what) { return {Kind::unsafeArgument, std::move(what)}; }

std::string IMAPConnectionError::description() const
{
    switch (kind_) {
    case Kind::serverRejected:
        return "The IMAP server rejected the connection: " + detail_;
    case Kind::authenticationFailed:
        return "IMAP login failed: " + detail_;
    case Kind::messageTooLarge:
        return "Message is too large to archive safely (" + std::to_string(byteCount_) + " bytes).";
    case Kind::invalidServer:
        return "The IMAP server address is invalid.";
    case Kind::timeout:
        return "The IMAP server did not respond in time.";
    case Kind::connectionClosed:
        return "The IMAP connection closed unexpectedly.";
    case Kind::unsafeArgument:
        return "The " + detail_ + " contains a line break or NUL character and cannot be sent to the IMAP server.";
    }
    return {};
}

} // namespace velmora
