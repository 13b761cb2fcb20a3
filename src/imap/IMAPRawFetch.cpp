// A whole message, read as the literal it arrives in.
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPSession.h"

#include <memory>
#include <optional>
#include <unordered_set>

namespace velmora {

namespace {

// A body kept in memory and handed over whole.
class HeldBody : public IMAPBodyStream {
public:
    // Reserves the announced literal size up front; the body goes to onMessage only in finish.
    HeldBody(std::int64_t size, IMAPSession::RawMessageHandler onMessage) : onMessage_(std::move(onMessage))
    {
        data_.reserve(static_cast<std::size_t>(size));
    }
    void write(std::string_view bytes) override { data_.append(bytes); }
    // data_ is moved out, so each body is handed over once.
    void finish(std::int64_t uid) override { onMessage_(uid, std::move(data_)); }

private:
    IMAPSession::RawMessageHandler onMessage_;
    ByteString data_;
};

// A literal of something not asked for, read past.
class DiscardedBody : public IMAPBodyStream {
public:
    void write(std::string_view) override {}
    void finish(std::int64_t) override {}
};

} // namespace

ByteString IMAPSession::fetchRawMessage(std::int64_t uid)
{
    // Sends its own tagged command and reads the reply directly, with only this UID pending.
    std::string tag = transport_.makeTag();
    transport_.send(tag + " UID FETCH " + std::to_string(uid) + " (UID BODY.PEEK[])\r\n");
    std::unordered_set<std::int64_t> pending {uid};
    std::optional<ByteString> data;
    std::string completion = readBodyReply(tag, pending, [&](std::int64_t size) {
        // The handler only keeps the bytes; data stays empty when no BODY[] for this UID arrived.
        return std::make_unique<HeldBody>(size, [&](std::int64_t, ByteString bytes) { data = std::move(bytes); });
    });
    // readBodyReply returns the tagged line whatever its status, so NO and BAD become errors here.
    if (!completion.starts_with(tag + " OK"))
        throw IMAPConnectionError::serverRejected(completion);
    if (!data)
        throw IMAPConnectionError::serverRejected("No message data returned for UID " + std::to_string(uid));
    return std::move(*data);
}

std::vector<std::int64_t> IMAPSession::fetchRawMessages(const std::vector<std::int64_t>& uids,
    const RawMessageHandler& onMessage)
{
    // All the UIDs go as one chunk, and so as one UID FETCH command.
    return fetchRawMessageChunks({uids}, onMessage);
}

std::vector<std::int64_t> IMAPSession::fetchRawMessageChunks(const std::vector<std::vector<std::int64_t>>& chunks,
    const RawMessageHandler& onMessage)
{
    return streamRawMessageChunks(chunks, [&](std::int64_t size) { return std::make_unique<HeldBody>(size, onMessage); });
}

std::vector<std::int64_t> IMAPSession::streamRawMessageChunks(const std::vector<std::vector<std::int64_t>>& chunks,
    const IMAPBodyStreamOpener& open)
{
    // Holds the UIDs asked for and not yet delivered; readBodyReply erases each UID as its body
    // finishes.
    std::unordered_set<std::int64_t> pending;
    // A tag stays empty for an empty chunk, which is never sent or read.
    std::vector<std::string> tags(chunks.size());
    auto sendChunk = [&](std::size_t index) {
        if (chunks[index].empty())
            return;
        pending.insert(chunks[index].begin(), chunks[index].end());
        tags[index] = transport_.makeTag();
        transport_.send(tags[index] + " UID FETCH " + uidSet(chunks[index]) + " (UID BODY.PEEK[])\r\n");
    };
    if (!chunks.empty())
        sendChunk(0);
    // Chunk index+1 is sent before chunk index is read, so at most two commands are unanswered at
    // a time.
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        // The next command waits at the server while this one's bodies are read.
        if (index + 1 < chunks.size())
            sendChunk(index + 1);
        // The completion line is not examined; whatever did not arrive remains in pending.
        if (!tags[index].empty())
            readBodyReply(tags[index], pending, open);
    }
    // Even a refusal ("NO some messages could not be fetched") leaves the
    // others to be asked for one by one.
    std::vector<std::int64_t> missing;
    // Missing UIDs are listed in chunk order.
    for (const auto& chunk : chunks)
        for (std::int64_t uid : chunk)
            if (pending.count(uid))
                missing.push_back(uid);
    return missing;
}

std::string IMAPSession::readBodyReply(const std::string& tag, std::unordered_set<std::int64_t>& pending,
    const IMAPBodyStreamOpener& open)
{
    auto malformed = [this](const std::string& what) {
        cancel(); // the rest of the reply cannot be trusted to line up
        return IMAPConnectionError::serverRejected(what);
    };
    transport_.awaitReply();
    for (;;) {
        std::string line = transport_.readLine();
        // The tagged line ends the reply and is returned whether it reports OK, NO or BAD.
        if (line.starts_with(tag + " "))
            return line;
        auto size = announcedLiteral(line);
        if (!size)
            continue; // untagged EXISTS, FLAGS and the like
        if (*size == malformedLiteral)
            throw malformed("Malformed message size in reply: " + line);
        // An oversized body cancels the session instead of being read.
        if (*size > maximumMessageSize) {
            cancel();
            throw IMAPConnectionError::messageTooLarge(*size);
        }
        transport_.allowLiteral(*size);
        bool isBody = upperCased(line).find("BODY[]") != std::string::npos;
        // Literals that are not BODY[] are still read, into DiscardedBody, so the next line read
        // is the one that follows them.
        std::unique_ptr<IMAPBodyStream> body = isBody ? open(*size) : std::make_unique<DiscardedBody>();
        transport_.readLiteral(static_cast<std::size_t>(*size), [&](std::string_view piece) { body->write(piece); });
        // The UID item may come before the body or after it.
        std::string rest = transport_.readLine();
        if (announcedLiteral(rest))
            throw malformed("Unexpected literal in reply: " + rest);
        if (!isBody)
            continue;
        auto uid = fetchItemNumber(line, "UID");
        // A UID that comes after the body is looked up in that tail, after a leading '(' is added.
        if (!uid)
            uid = fetchItemNumber("(" + rest, "UID");
        // A UID that was never asked for, or was already delivered, throws.
        if (!uid || !pending.erase(*uid))
            throw malformed("Unexpected message in reply: " + line);
        body->finish(*uid);
    }
}

} // namespace velmora
