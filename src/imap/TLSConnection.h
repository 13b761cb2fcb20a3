#pragma once

#include "imap/IMAPByteStream.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace velmora {

// One implicit-TLS client connection over TCP, driven by one thread with
// blocking poll(). Certificates are checked against the system trust store
// (OpenSSL's defaults, which honour SSL_CERT_FILE) with host-name or IP
// verification; the host name is sent as SNI.
//
// Every wait ends at the first of: the socket being ready, the deadline
// (IMAPConnectionError::timeout, and the connection is cancelled), or
// cancellation (CancellationError when the stop token asked for it,
// IMAPConnectionError::connectionClosed after cancel()). Transport failures
// are PlatformError with the system's or OpenSSL's text.
class TLSConnection : public IMAPByteStream {
public:
    // An empty host or a port outside 1...65535 throws invalidServer.
    TLSConnection(std::string host, int port);
    ~TLSConnection() override;
    TLSConnection(const TLSConnection&) = delete;
    TLSConnection& operator=(const TLSConnection&) = delete;

    // Resolves, connects and completes the TLS handshake.
    void open(Deadline deadline, const std::stop_token& stop) override;
    // One read of 1 to maximum bytes; empty when the peer closed the stream.
    std::string receive(std::size_t maximum, Deadline deadline, const std::stop_token& stop) override;
    void sendAll(std::string_view bytes, Deadline deadline, const std::stop_token& stop) override;

    // Safe from any thread while the connection exists: shuts the socket down
    // and wakes a pending wait. The connection cannot be used afterwards.
    void cancel() override;

private:
    enum class Direction { read, write };
    class OperationScope;
    // How an OpenSSL call ended when it made no progress.
    struct Outcome {
        int result;
        int sslError;
        int systemError;
    };

    void connectSocket(Deadline deadline, const std::stop_token& stop);
    void adoptSocket(int socket);
    void closeSocket();
    void handshake(Deadline deadline, const std::stop_token& stop);
    void configureVerification();
    // Waits until the socket is ready in the direction OpenSSL asked for.
    void waitFor(Direction direction, Deadline deadline, const std::stop_token& stop);
    // Repeats an OpenSSL call, waiting on the socket whenever it asks to.
    Outcome drive(const std::function<int()>& call, Deadline deadline, const std::stop_token& stop);
    [[noreturn]] void throwTransportError(const Outcome& outcome, const char* what);
    void throwIfUnusable(const std::stop_token& stop) const;

    std::string host_;
    std::uint16_t port_ = 0;
    int wakeDescriptor_ = -1;
    std::atomic<bool> cancelled_ = false;
    std::mutex socketMutex_; // guards socket_ against cancel() from another thread
    int socket_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

} // namespace velmora
