#pragma once

#include "imap/IMAPBodyStream.h"
#include "imap/IMAPFolderStatus.h"
#include "imap/ReceiveBuffer.h"
#include "imap/TLSConnection.h"
#include "model/ArchiveFolder.h"
#include "model/RemoteMessage.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmora {

// One IMAP conversation over one implicit-TLS connection, for one piece of
// work (a sync, a sign-in and listing, a Gmail prune), then dropped. It is
// driven by one thread at a time; the stop token is that task's cancellation,
// and asking it to stop tears the connection down so a pending read ends at
// once. Nothing is ever sent on the way out (no LOGOUT).
//
// Every operation may throw IMAPConnectionError, PlatformError (the
// transport's own failure) or CancellationError. After a timeout, a transport
// error or messageTooLarge the session must not be used again (usable() says
// whether it has been ended).
class IMAPFolderReport;

class IMAPSession {
public:
    // A reply must make progress within this time: progressBytes more
    // bytes, counted from the command's sending (or the last progress).
    static constexpr std::chrono::milliseconds defaultReadTimeout {60'000};
    static constexpr std::size_t progressBytes = 16384;
    static constexpr std::size_t chunkSize = 16384;
    // The largest message fetched whole (100 MiB).
    static constexpr std::int64_t maximumMessageSize = 104'857'600;
    static constexpr std::size_t headerBatchSize = 50;
    // Commands in flight at once in a pipeline.
    static constexpr std::size_t pipelineWindow = 64;

    // Nothing touches the network yet; an empty host or a port outside
    // 1...65535 throws invalidServer. The read timeout also bounds the
    // connect and the TLS handshake.
    IMAPSession(std::string host, int port, std::stop_token stop = {},
        std::chrono::milliseconds readTimeout = defaultReadTimeout);
    ~IMAPSession();
    IMAPSession(const IMAPSession&) = delete;
    IMAPSession& operator=(const IMAPSession&) = delete;

    // --- Transport and tagged commands ---

    // Connects and completes the TLS handshake. The greeting is not read here:
    // it is the first line of the first command's reply.
    IMAPSession& connected();
    void send(std::string_view text);
    // One read of 1 to maximumLength bytes.
    ByteString receiveChunk(std::size_t maximumLength);
    // The next line without its CR LF (a bare LF does not end a line).
    ByteString readDataLine();
    // readDataLine decoded as UTF-8, invalid sequences as U+FFFD.
    std::string readLine();
    // The next count bytes, whatever they are; bytes past them stay buffered.
    ByteString readExactly(std::size_t count);
    // Sends one tagged command and returns every line up to and including the
    // line that starts with its tag. The text must be a single line. A literal
    // in the reply is read by its count and returned as the lines it holds.
    std::vector<std::string> command(std::string_view text);
    // Sends every command before reading any reply, in windows small enough
    // that neither side's buffers fill, and returns each command's lines as
    // command() would.
    std::vector<std::vector<std::string>> pipeline(const std::vector<std::string>& texts);
    // "A0001", "A0002", ... "A9999", "A10000"; each call uses up one number.
    std::string makeTag();
    // Ends the connection; safe from any thread.
    void cancel();
    // LIST and SELECT answers are recorded into the report from now on (none:
    // not recorded). The report must outlive the session's use of it.
    void setFolderReport(IMAPFolderReport* report) { folderReport_ = report; }
    // False once the connection has been ended, by cancel() or because a
    // reply left it in an unknown state.
    bool usable() const { return usable_; }

    // --- Mailbox operations ---

    void login(const std::string& username, const std::string& password);
    std::vector<ArchiveFolder> discoverMailboxes();
    std::vector<std::string> listMailboxes();
    // The message count reported by EXISTS, 0 when there is none.
    std::int64_t selectMailbox(const std::string& folder);
    // selectMailbox with the folder's UIDVALIDITY and UIDNEXT.
    IMAPSelectedFolder selectFolder(const std::string& folder);
    // STATUS of every folder, pipelined; one result per folder, in order. A
    // folder whose name cannot be sent, or that the server refuses, gets an
    // empty status.
    std::vector<IMAPFolderStatus> folderStatuses(const std::vector<std::string>& folders);
    // The selected folder's UIDs in ascending order: all of them, or only
    // those above `above`.
    std::vector<std::int64_t> searchUIDs(std::optional<std::int64_t> above);
    using HeaderBatchHandler = std::function<void(const std::vector<RemoteMessageHeader>&)>;
    // Header summaries of the selected folder, fetched 50 UIDs per command;
    // limit > 0 keeps only the last limit UIDs. A throwing handler ends it.
    std::vector<RemoteMessageHeader> fetchRecentHeaders(std::int64_t limit, const std::string& folder,
        const HeaderBatchHandler& onBatch = {});
    // Header summaries with each message's RFC822.SIZE for the given UIDs,
    // 50 per command, the commands pipelined and handed over a window of
    // commands at a time; a UID the server does not return is left out, and
    // only UIDs asked for are taken, each once, in the order asked. A refused
    // command throws serverRejected after the windows before it were handed over.
    std::vector<RemoteMessageHeader> fetchHeaderSummaries(const std::vector<std::int64_t>& uids,
        const std::string& folder, const HeaderBatchHandler& onBatch);
    // The message's bytes exactly as the server sent them.
    ByteString fetchRawMessage(std::int64_t uid);
    using RawMessageHandler = std::function<void(std::int64_t uid, ByteString data)>;
    // The bodies of several messages with one command, each handed over as
    // soon as its literal is read, so only one is ever held in memory. Returns
    // the UIDs the server did not send, also when it refused the command. A UID not asked for, or sent twice, is
    // a malformed reply: the connection is ended and serverRejected thrown.
    std::vector<std::int64_t> fetchRawMessages(const std::vector<std::int64_t>& uids, const RawMessageHandler& onMessage);
    // The same for several chunks of UIDs, one command each, the next one
    // sent before the replies to the one before it are read, so the server
    // never waits for the client between chunks.
    std::vector<std::int64_t> fetchRawMessageChunks(const std::vector<std::vector<std::int64_t>>& chunks,
        const RawMessageHandler& onMessage);
    // The same, each body written to a stream piece by piece as it arrives.
    std::vector<std::int64_t> streamRawMessageChunks(const std::vector<std::vector<std::int64_t>>& chunks,
        const IMAPBodyStreamOpener& open);
    std::vector<std::int64_t> searchMessageID(const std::string& messageID);
    void addTrashLabel(std::int64_t uid);
    // The path of the folder the server flags \Trash; throws GmailPruneError.
    std::string gmailTrashMailbox();

private:
    // The reply to one body fetch up to its tagged line; the UIDs it
    // delivers are taken out of pending.
    void readBodyReply(const std::string& tag, std::unordered_set<std::int64_t>& pending,
        const IMAPBodyStreamOpener& open);
    // The next count bytes handed over in the pieces they arrive in; none is
    // read past them.
    void readLiteral(std::size_t count, const std::function<void(std::string_view)>& piece);
    // One reply line for command(), with any literals it carries.
    void readReplyLine(std::vector<std::string>& lines);
    std::vector<std::string> listAllFolders();
    std::vector<std::int64_t> searchAllUIDs();
    static std::string headerFetchText(const std::vector<std::int64_t>& uids, bool withSizes);
    // A refused header fetch throws serverRejected.
    static void requireHeadersFetched(const std::vector<std::string>& lines);
    std::vector<RemoteMessageHeader> fetchHeaderBatch(const std::vector<std::int64_t>& uids, const std::string& folder);

    Deadline readDeadline() const;
    // Starts a new read timeout for the reply now awaited.
    void awaitProgress();

    std::unique_ptr<TLSConnection> connection_;
    std::stop_token stop_;
    std::chrono::milliseconds readTimeout_;
    std::int64_t nextTag_ = 1;
    Deadline replyDeadline_ {};
    std::size_t bytesSinceProgress_ = 0;
    std::atomic<bool> usable_ {true};
    IMAPFolderReport* folderReport_ = nullptr;
    ReceiveBuffer receiveBuffer_;
};

} // namespace velmora
