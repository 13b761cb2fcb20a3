/*
 * Builds a session's transport, from a host and port or from a given byte stream, and connects it
 * only when connected() is called.
 */
#include "imap/IMAPSession.h"

namespace velmora {

IMAPSession::IMAPSession(std::string host, int port, std::stop_token stop, std::chrono::milliseconds readTimeout)
    : transport_(std::move(host), port, std::move(stop), readTimeout)
{
}

IMAPSession::IMAPSession(std::unique_ptr<IMAPByteStream> stream, std::stop_token stop,
    std::chrono::milliseconds readTimeout)
    : transport_(std::move(stream), std::move(stop), readTimeout)
{
}

// Returns the session itself so construction and connecting can be chained.
IMAPSession& IMAPSession::connected()
{
    transport_.connect();
    return *this;
}

} // namespace velmora
