#include "imap/IMAPSession.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "model/Text.h"

#include <cstdio>

namespace velmora {
namespace {

// A reply line longer than this is no IMAP a client can use; stopping here
// keeps a hostile server from growing the buffer without end.
constexpr std::size_t maximumLineLength = 134'217'728;

} // namespace

IMAPSession::IMAPSession(std::string host, int port, std::stop_token stop, std::chrono::milliseconds readTimeout)
    : connection_(std::make_unique<TLSConnection>(std::move(host), port))
    , stop_(std::move(stop))
    , readTimeout_(readTimeout)
{
}

IMAPSession::~IMAPSession() = default;

Deadline IMAPSession::readDeadline() const
{
    return std::chrono::steady_clock::now() + readTimeout_;
}

IMAPSession& IMAPSession::connected()
{
    connection_->open(readDeadline(), stop_);
    return *this;
}

void IMAPSession::cancel()
{
    connection_->cancel();
}

void IMAPSession::send(std::string_view text)
{
    connection_->sendAll(text, readDeadline(), stop_);
}

ByteString IMAPSession::receiveChunk(std::size_t maximumLength)
{
    ByteString bytes = connection_->receive(maximumLength, readDeadline(), stop_);
    if (bytes.empty())
        throw IMAPConnectionError::connectionClosed();
    return bytes;
}

ByteString IMAPSession::readDataLine()
{
    for (;;) {
        if (auto line = receiveBuffer_.takeLine())
            return std::move(*line);
        if (receiveBuffer_.size() > maximumLineLength)
            throw IMAPConnectionError::serverRejected(
                "Reply line longer than " + std::to_string(maximumLineLength) + " bytes");
        receiveBuffer_.append(receiveChunk(chunkSize));
    }
}

std::string IMAPSession::readLine()
{
    return text::decodeUTF8Lossy(readDataLine());
}

ByteString IMAPSession::readExactly(std::size_t count)
{
    if (receiveBuffer_.size() < count)
        receiveBuffer_.reserve(count);
    while (receiveBuffer_.size() < count)
        receiveBuffer_.append(receiveChunk(chunkSize));
    return receiveBuffer_.take(count);
}

std::string IMAPSession::makeTag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "A%04lld", static_cast<long long>(nextTag_));
    ++nextTag_;
    return tag;
}

std::vector<std::string> IMAPSession::command(std::string_view text)
{
    requireSendable(text, "IMAP command");
    std::string tag = makeTag();
    std::string wire;
    wire.reserve(tag.size() + text.size() + 3);
    wire.append(tag).append(" ").append(text).append("\r\n");
    send(wire);

    std::vector<std::string> lines;
    for (;;) {
        lines.push_back(readLine());
        if (lines.back().starts_with(tag))
            return lines;
    }
}

} // namespace velmora
