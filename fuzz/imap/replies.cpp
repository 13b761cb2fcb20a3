// A server's side of a conversation: the reply reader (tagged and untagged
// lines, literals, continuations) under every command the client sends, with
// their parsers (LIST, SELECT, STATUS, SEARCH, header batches, bodies).
// The first byte picks the commands, the second how the bytes are cut into
// reads; the rest is what the server sends.
#include "imap/IMAPByteStream.h"
#include "imap/IMAPSession.h"
#include "platform/Error.h"

#include <algorithm>
#include <cstdlib>
#include <set>

using namespace velmora;

namespace {

class ReplayedReplies : public IMAPByteStream {
public:
    ReplayedReplies(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
    void open(Deadline, const std::stop_token&) override {}
    std::string receive(std::size_t maximum, Deadline, const std::stop_token&) override
    {
        std::size_t count = std::min({maximum, piece_, bytes_.size()});
        std::string bytes(bytes_.substr(0, count));
        bytes_.remove_prefix(count);
        return bytes; // empty at the end: the server closed the connection
    }
    void sendAll(std::string_view, Deadline, const std::stop_token&) override {}
    void cancel() override {}

private:
    std::string_view bytes_;
    std::size_t piece_;
};

// Checks what a body fetch hands over: only UIDs asked for, each once, with
// exactly the bytes announced.
class CheckedBody : public IMAPBodyStream {
public:
    CheckedBody(std::int64_t size, std::set<std::int64_t>& delivered) : size_(size), delivered_(delivered) {}
    void write(std::string_view bytes) override { written_ += static_cast<std::int64_t>(bytes.size()); }
    void finish(std::int64_t uid) override
    {
        if (written_ != size_ || uid < 1 || uid > 3 || !delivered_.insert(uid).second)
            std::abort();
    }

private:
    std::int64_t size_;
    std::int64_t written_ = 0;
    std::set<std::int64_t>& delivered_;
};

std::vector<std::int64_t> firstUIDs(std::int64_t count)
{
    std::vector<std::int64_t> uids;
    for (std::int64_t uid = 1; uid <= count; ++uid)
        uids.push_back(uid);
    return uids;
}

void converse(IMAPSession& session, unsigned operation)
{
    session.connected();
    switch (operation % 8) {
    case 0:
        session.login("user", "password");
        session.discoverMailboxes();
        break;
    case 1:
        session.selectFolder("INBOX");
        session.searchUIDs(std::nullopt);
        session.searchUIDs(5);
        break;
    case 2:
        session.folderStatuses({"INBOX", "Sent", "Archive/2020"});
        break;
    case 3: {
        auto uids = firstUIDs(120);
        for (const RemoteMessageHeader& header : session.fetchHeaderSummaries(uids, "INBOX", {}))
            if (header.uid < 1 || header.uid > 120)
                std::abort();
        break;
    }
    case 4:
        session.fetchRecentHeaders(0, "INBOX");
        break;
    case 5: {
        std::set<std::int64_t> delivered;
        session.streamRawMessageChunks({{1, 2}, {3}}, [&](std::int64_t size) {
            if (size < 0 || size > IMAPSession::maximumMessageSize)
                std::abort();
            return std::make_unique<CheckedBody>(size, delivered);
        });
        break;
    }
    case 6:
        session.fetchRawMessage(1);
        break;
    default:
        session.gmailTrashMailbox();
        session.searchMessageID("<id@example.com>");
        session.addTrashLabel(1);
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view replies(reinterpret_cast<const char*>(data) + 2, size - 2);
    IMAPSession session(std::make_unique<ReplayedReplies>(replies, 1 + data[1] % 64 * 97), {}, std::chrono::seconds(60));
    try {
        converse(session, data[0]);
    } catch (const Error&) {
        // What a hostile or broken server earns: a clear error, nothing else.
    }
    if (session.transport().largestReplyHeld() > IMAPTransport::maximumReplyHeld)
        std::abort();
    return 0;
}
