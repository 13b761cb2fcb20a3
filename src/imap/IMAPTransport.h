#pragma once

#include "imap/ReceiveBuffer.h"
#include "imap/TLSConnection.h"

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
// reply lines, the one literal reader and the read deadline. It knows no
// command; the commands are IMAPSession's. Driven by one thread at a time;
// the stop token is that task's cancellation, and asking it to stop tears the
// connection down so a pending read ends at once.
//
// Every read may throw IMAPConnectionError (timeout, connectionClosed, or
// serverRejected for a reply no client can use, which also ends the
// connection), PlatformError or CancellationError.
class IMAPTransport {
public:
    // A reply must make progress within the read timeout: progressBytes
    // more bytes, counted from the command's sending (or the last progress),
    // so a server that trickles a byte at a time cannot hold it forever.
    static constexpr std::chrono::milliseconds defaultReadTimeout {60'000};
    static constexpr std::size_t progressBytes = 16384;
    static constexpr std::size_t chunkSize = 16384;
    // Commands in flight at once in a pipeline.
    static constexpr std::size_t pipelineWindow = 64;

    // Nothing touches the network yet; an empty host or a port outside
    // 1...65535 throws invalidServer. The read timeout also bounds the
    // connect and the TLS handshake.
    IMAPTransport(std::string host, int port, std::stop_token stop, std::chrono::milliseconds readTimeout);
    ~IMAPTransport();
    IMAPTransport(const IMAPTransport&) = delete;
    IMAPTransport& operator=(const IMAPTransport&) = delete;

    // Connects and completes the TLS handshake. The greeting is not read here.
    void connect();
    void send(std::string_view text);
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
    const std::stop_token& stopToken() const { return stop_; }

private:
    // One reply line for command(), with any literals it carries.
    void readReplyLine(std::vector<std::string>& lines);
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
    ReceiveBuffer receiveBuffer_;
};

} // namespace velmora
