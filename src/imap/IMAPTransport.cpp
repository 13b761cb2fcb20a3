#include "imap/IMAPTransport.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/TLSConnection.h"
#include "model/Text.h"

#include <algorithm>
#include <cstdio>

namespace velmora {

IMAPTransport::IMAPTransport(std::string host, int port, std::stop_token stop, std::chrono::milliseconds readTimeout)
    : IMAPTransport(std::make_unique<TLSConnection>(std::move(host), port), std::move(stop), readTimeout)
{
}

IMAPTransport::IMAPTransport(std::unique_ptr<IMAPByteStream> stream, std::stop_token stop,
    std::chrono::milliseconds readTimeout)
    : connection_(std::move(stream))
    , stop_(std::move(stop))
    , readTimeout_(readTimeout)
{
}

IMAPTransport::~IMAPTransport() = default;

Deadline IMAPTransport::readDeadline() const
{
    return std::chrono::steady_clock::now() + readTimeout_;
}

void IMAPTransport::connect()
{
    connection_->open(readDeadline(), stop_);
    awaitReply(); // the greeting
}

void IMAPTransport::cancel()
{
    usable_ = false;
    connection_->cancel();
}

void IMAPTransport::send(std::string_view text)
{
    try {
        connection_->sendAll(text, readDeadline(), stop_);
    } catch (...) {
        usable_ = false; // a timeout or a transport error ends the conversation
        throw;
    }
    awaitReply();
}

void IMAPTransport::awaitReply()
{
    replyDeadline_ = readDeadline();
}

void IMAPTransport::allowLiteral(std::int64_t size)
{
    replyDeadline_ += std::chrono::milliseconds(std::max<std::int64_t>(size, 0) * 1000 / literalAllowanceRate);
}

void IMAPTransport::refuse(const std::string& text)
{
    cancel(); // what is left of the reply cannot be trusted to line up
    throw IMAPConnectionError::serverRejected(text);
}

void IMAPTransport::hold(std::vector<std::string>& lines, std::string line)
{
    std::size_t cost = line.size() + sizeof(std::string);
    if (held_ + cost > maximumReplyHeld)
        refuse("Reply longer than " + std::to_string(maximumReplyHeld) + " bytes");
    held_ += cost;
    largestReplyHeld_ = std::max(largestReplyHeld_, held_);
    lines.push_back(std::move(line));
}

ByteString IMAPTransport::receiveChunk(std::size_t maximumLength)
{
    // The reply's deadline, not one per read: bytes that only trickle in do
    // not keep a command alive.
    ByteString bytes;
    try {
        bytes = connection_->receive(maximumLength, replyDeadline_, stop_);
    } catch (...) {
        usable_ = false; // a timeout or a transport error ends the conversation
        throw;
    }
    if (bytes.empty()) {
        usable_ = false;
        if (!limitingBye_.empty())
            throw IMAPConnectionError::throttled(limitingBye_);
        throw IMAPConnectionError::connectionClosed();
    }
    return bytes;
}

ByteString IMAPTransport::readDataLine()
{
    for (;;) {
        if (auto line = receiveBuffer_.takeLine()) {
            if (line->starts_with("* BYE ") && IMAPConnectionError::limitOf(*line) != IMAPConnectionError::Limit::none)
                limitingBye_ = text::decodeUTF8Lossy(*line);
            return std::move(*line);
        }
        if (receiveBuffer_.size() > maximumLineLength)
            refuse("Reply line longer than " + std::to_string(maximumLineLength) + " bytes");
        receiveBuffer_.append(receiveChunk(chunkSize));
    }
}

std::string IMAPTransport::readLine()
{
    return text::decodeUTF8Lossy(readDataLine());
}

ByteString IMAPTransport::readExactly(std::size_t count)
{
    if (receiveBuffer_.size() < count)
        receiveBuffer_.reserve(count);
    while (receiveBuffer_.size() < count)
        receiveBuffer_.append(receiveChunk(chunkSize));
    return receiveBuffer_.take(count);
}

void IMAPTransport::readLiteral(std::size_t count, const std::function<void(std::string_view)>& piece)
{
    if (std::size_t buffered = std::min(count, receiveBuffer_.size())) {
        piece(receiveBuffer_.take(buffered));
        count -= buffered;
    }
    while (count > 0) {
        ByteString bytes = receiveChunk(std::min(count, chunkSize));
        count -= bytes.size();
        piece(bytes);
    }
}

std::string IMAPTransport::makeTag()
{
    char tag[32];
    std::snprintf(tag, sizeof tag, "A%04lld", static_cast<long long>(nextTag_));
    ++nextTag_;
    return tag;
}

std::vector<std::string> IMAPTransport::command(std::string_view text)
{
    return std::move(pipeline({std::string(text)}).front());
}

std::vector<std::vector<std::string>> IMAPTransport::pipeline(const std::vector<std::string>& texts)
{
    for (const std::string& text : texts)
        requireSendable(text, "IMAP command");
    std::vector<std::vector<std::string>> replies(texts.size());
    held_ = 0;
    for (std::size_t start = 0; start < texts.size(); start += pipelineWindow) {
        std::size_t end = std::min(texts.size(), start + pipelineWindow);
        std::vector<std::string> tags;
        std::string wire;
        for (std::size_t i = start; i < end; ++i) {
            tags.push_back(makeTag() + " ");
            wire.append(tags.back()).append(texts[i]).append("\r\n");
        }
        send(wire);
        // Servers answer pipelined commands in order; untagged lines belong
        // to the command whose completion has not arrived yet.
        for (std::size_t i = start; i < end; ++i) {
            auto& lines = replies[i];
            awaitReply();
            do
                readReplyLine(lines);
            while (!lines.back().starts_with(tags[i - start]));
        }
    }
    return replies;
}

void IMAPTransport::readReplyLine(std::vector<std::string>& lines)
{
    ByteString line = readDataLine();
    // A line ending in a literal marker "{N}" continues with N bytes of any
    // content. They are read by count and cut into lines at CR LF exactly as
    // a line reader would, so a message header that happens to begin with
    // this command's tag cannot end the reply early. The last piece runs on
    // into the rest of the line after the literal.
    while (auto size = announcedLiteral(std::string_view(line))) {
        if (*size == malformedLiteral)
            refuse("Malformed literal size in reply: " + text::decodeUTF8Lossy(line));
        if (static_cast<std::uint64_t>(*size) > maximumReplyLiteral)
            refuse("Literal of " + std::to_string(*size) + " bytes in reply");
        allowLiteral(*size);
        hold(lines, text::decodeUTF8Lossy(line));
        ByteString literal = readExactly(static_cast<std::size_t>(*size));
        std::size_t start = 0;
        for (std::size_t end; (end = literal.find("\r\n", start)) != ByteString::npos; start = end + 2)
            hold(lines, text::decodeUTF8Lossy(std::string_view(literal).substr(start, end - start)));
        line = literal.substr(start) + readDataLine();
    }
    hold(lines, text::decodeUTF8Lossy(line));
}

} // namespace velmora
