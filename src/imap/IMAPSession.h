#pragma once

#include "imap/IMAPBodyStream.h"
#include "imap/IMAPFolderContents.h"
#include "imap/IMAPFolderStatus.h"
#include "imap/IMAPTokenSignIn.h"
#include "imap/IMAPTransport.h"
#include "model/ArchiveFolder.h"
#include "model/RemoteMessage.h"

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

// What tells a message on a server from another without reading it: its size
// and its Message-ID field's value (EmailContent::messageIDField).
std::string storedMessageKey(std::int64_t size, std::string_view messageID);

// One IMAP conversation over one implicit-TLS connection, for one piece of
// work (a sync, a sign-in and listing, a Gmail prune), then dropped: the
// commands, each a small unit over the conversation's transport. Nothing is
// ever sent on the way out (no LOGOUT).
//
// Every operation may throw IMAPConnectionError, PlatformError (the
// transport's own failure) or CancellationError. After a timeout, a transport
// error or messageTooLarge the session must not be used again (usable() says
// whether it has been ended).
class IMAPFolderReport;

class IMAPSession {
public:
    static constexpr std::chrono::milliseconds defaultReadTimeout = IMAPTransport::defaultReadTimeout;
    // The largest message fetched whole (100 MiB).
    static constexpr std::int64_t maximumMessageSize = 104'857'600;
    static constexpr std::size_t headerBatchSize = 50;

    // Nothing touches the network yet; see IMAPTransport.
    IMAPSession(std::string host, int port, std::stop_token stop = {},
        std::chrono::milliseconds readTimeout = defaultReadTimeout);
    IMAPSession(std::unique_ptr<IMAPByteStream> stream, std::stop_token stop, std::chrono::milliseconds readTimeout);
    IMAPSession(const IMAPSession&) = delete;
    IMAPSession& operator=(const IMAPSession&) = delete;

    // Connects and completes the TLS handshake. The greeting is not read
    // here: login() reads it, and otherwise it is the first line of the first
    // command's reply.
    IMAPSession& connected();
    IMAPTransport& transport() { return transport_; }
    // Ends the connection; safe from any thread.
    void cancel() { transport_.cancel(); }
    bool usable() const { return transport_.usable(); }
    // LIST and SELECT answers are recorded into the report from now on (none:
    // not recorded). The report must outlive the session's use of it.
    void setFolderReport(IMAPFolderReport* report) { folderReport_ = report; }

    // --- Mailbox operations ---

    // Reads the greeting first: LOGIN goes only to a server that greets with
    // OK; PREAUTH means signed in already, and anything else (BYE, another
    // line, nothing within the read timeout) fails before the password is sent.
    void login(const std::string& username, const std::string& password);
    // The same greeting rules, then AUTHENTICATE with an OAuth 2.0 access
    // token (SASL-IR when the server offers it). A server that does not offer
    // the mechanism, or refuses the token, fails with authenticationFailed
    // (its error challenge decoded into the text); the token is never part of
    // an error.
    // After a refusal the connection may be offered another token: the
    // greeting is read once.
    void signInWithToken(const std::string& user, const std::string& token, TokenMechanism mechanism,
        std::string_view host, int port);
    // Whether the server offers a capability (upper-case, "AUTH=XOAUTH2"), as
    // it said before a token sign-in; false before one.
    bool offers(std::string_view capability) const;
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
    // Every message of the selected folder with its size, from one
    // "UID FETCH 1:* (RFC822.SIZE)", ascending by UID; a line without a valid
    // UID is left out. Ask only of a folder that is not empty.
    std::vector<ServerMessage> messageSizes();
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
    // The message's bytes exactly as the server sent them. A body for
    // another UID is a malformed reply: the connection is ended and
    // serverRejected thrown.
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
    // CREATE; true when the folder exists afterwards.
    bool createMailbox(const std::string& folder);
    // storedMessageKey of every message of the selected folder that has a
    // Message-ID, from one fetch of its sizes and Message-ID fields.
    std::unordered_set<std::string> storedMessageKeys();
    // APPEND of the bytes as they are, with `date` as the internal date; false
    // when the server refused the message.
    bool appendMessage(const std::string& folder, std::string_view message, Date date);
    void addTrashLabel(std::int64_t uid);
    // The path of the folder the server flags \Trash; throws GmailPruneError.
    std::string gmailTrashMailbox();

private:
    // Reads the greeting: false when the server greets as signed in already
    // (PREAUTH); anything but OK or PREAUTH ends the connection before a
    // credential is sent.
    bool readSignInGreeting(std::string& greeting);
    // The server's capabilities, upper-cased: from the greeting's CAPABILITY
    // code, else asked for.
    std::vector<std::string> capabilitiesAfter(const std::string& greeting);
    // The reply to one body fetch up to its tagged line, which it returns;
    // the UIDs it delivers are taken out of pending.
    std::string readBodyReply(const std::string& tag, std::unordered_set<std::int64_t>& pending,
        const IMAPBodyStreamOpener& open);
    std::vector<std::string> listAllFolders();
    std::vector<std::int64_t> searchAllUIDs();
    // Only headers for UIDs asked for, each once, in the order asked: a server
    // that answers with other UIDs must not get them stored. How many were
    // left out goes into the folder report.
    std::vector<RemoteMessageHeader> askedFor(std::vector<RemoteMessageHeader> received,
        const std::vector<std::int64_t>& uids, const std::string& folder);
    static std::string headerFetchText(const std::vector<std::int64_t>& uids, bool withSizes);
    // A refused header fetch throws serverRejected.
    static void requireHeadersFetched(const std::vector<std::string>& lines);
    std::vector<RemoteMessageHeader> fetchHeaderBatch(const std::vector<std::int64_t>& uids, const std::string& folder);

    IMAPTransport transport_;
    IMAPFolderReport* folderReport_ = nullptr;
    // Read at the first token sign-in: none yet, signed in already (PREAUTH), or the capabilities.
    enum class Greeting { unread, preauthenticated, read } greeting_ = Greeting::unread;
    std::vector<std::string> signInCapabilities_;
};

} // namespace velmora
