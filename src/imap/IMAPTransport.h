#pragma once

#include "imap/IMAPByteStream.h"
#include "imap/ReceiveBuffer.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The bytes of one IMAP conversation over one implicit-TLS connection: tags,
// reply lines, the one literal reader and the reply deadline. It knows no
// command; the commands are IMAPSession's. Driven by one thread at a time;
// the stop token is that task's cancellation, and asking it to stop tears the
// connection down so a pending read ends at once.
//
// Every read may throw IMAPConnectionError (timeout, connectionClosed, or
// serverRejected for a reply no client can use, which also ends the
// connection), PlatformError or CancellationError.
class IMAPTransport {
public:
    // A reply must be complete within the read timeout of the moment the
    // client starts waiting for it, plus one second for every
    // literalAllowanceRate bytes of literals it announces: a server that
    // trickles cannot hold a command longer, and a slow but honest link
    // still brings a large message in.
    static constexpr std::chrono::milliseconds defaultReadTimeout {60'000};
    static constexpr std::int64_t literalAllowanceRate = 65'536;
    // What a server can make the client hold. A line: the longest real one
    // is a SEARCH naming every UID of a large folder (about 11 bytes each).
    static constexpr std::size_t maximumLineLength = 33'554'432;
    // A literal inside a command's reply (header fields, a folder name);
    // message bodies are streamed, and bounded by the session.
    static constexpr std::size_t maximumReplyLiteral = 4'194'304;
    // Everything one command() or pipeline() call holds, each line counted
    // with what keeping it costs.
    static constexpr std::size_t maximumReplyHeld = 67'108'864;
    static constexpr std::size_t chunkSize = 16384;
    // Commands in flight at once in a pipeline.
    static constexpr std::size_t pipelineWindow = 64;

    // Nothing touches the network yet; an empty host or a port outside
    // 1...65535 throws invalidServer. The read timeout also bounds the
    // connect and the TLS handshake.
    IMAPTransport(std::string host, int port, std::stop_token stop, std::chrono::milliseconds readTimeout);
    // The same over any byte stream (replayed replies, in the fuzz target).
    IMAPTransport(std::unique_ptr<IMAPByteStream> stream, std::stop_token stop, std::chrono::milliseconds readTimeout);
    ~IMAPTransport();
    IMAPTransport(const IMAPTransport&) = delete;
    IMAPTransport& operator=(const IMAPTransport&) = delete;

    // Connects and completes the TLS handshake. The greeting is not read here.
    void connect();
    // Sends the bytes and starts the deadline of the reply they ask for.
    void send(std::string_view text);
    // Starts the deadline of the reply now awaited.
    void awaitReply();
    // Extends the awaited reply's deadline for a literal of this size.
    void allowLiteral(std::int64_t size);
    // One read of 1 to maximumLength bytes.
    ByteString receiveChunk(std::size_t maximumLength);
    // The next line without its CR LF (a bare LF does not end a line).
    ByteString readDataLine();
    // readDataLine decoded as UTF-8, invalid sequences as U+FFFD.
    std::string readLine();
    // The next count bytes, whatever they are; bytes past them stay buffered.
    ByteString readExactly(std::size_t count);
    // The next count bytes handed over in the pieces they arrive in; none is
    // read past them, and none is held beyond its piece.
    void readLiteral(std::size_t count, const std::function<void(std::string_view)>& piece);
    // Sends one tagged command and returns every line up to and including the
    // line that starts with its tag. The text must be a single line. A literal
    // in the reply is read by its count and returned as the lines it holds.
    std::vector<std::string> command(std::string_view text);
    // Sends every command before reading any reply, in windows small enough
    // that neither side's buffers fill, and returns each command's lines as
    // command() would. A server may run pipelined commands at once, so the
    // untagged lines of one may come in the reply of another.
    std::vector<std::vector<std::string>> pipeline(const std::vector<std::string>& texts);
    // "A0001", "A0002", ... "A9999", "A10000"; each call uses up one number.
    std::string makeTag();
    // Ends the connection; safe from any thread.
    void cancel();
    // False once the connection has been ended, by cancel() or because a
    // reply left it in an unknown state.
    bool usable() const { return usable_; }
    // The most one command() or pipeline() call has held so far, as counted
    // against maximumReplyHeld.
    std::size_t largestReplyHeld() const { return largestReplyHeld_; }
    const std::stop_token& stopToken() const { return stop_; }

private:
    // One reply line for command(), with any literals it carries.
    void readReplyLine(std::vector<std::string>& lines);
    // Keeps a reply line, counting it against maximumReplyHeld.
    void hold(std::vector<std::string>& lines, std::string line);
    // Ends the connection and throws serverRejected with the text.
    [[noreturn]] void refuse(const std::string& text);
    Deadline readDeadline() const;

    std::unique_ptr<IMAPByteStream> connection_;
    std::stop_token stop_;
    std::chrono::milliseconds readTimeout_;
    std::int64_t nextTag_ = 1;
    Deadline replyDeadline_ {};
    std::size_t held_ = 0;
    std::size_t largestReplyHeld_ = 0;
    std::atomic<bool> usable_ {true};
    // The server's "* BYE" line when it named a limit: the close that follows is that limit.
    std::string limitingBye_;
    ReceiveBuffer receiveBuffer_;
};

} // namespace velmora
