#pragma once

#include "support/imap/TestCertificateAuthority.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;

namespace velmora::testing {

// What a scripted server does, step by step, with one client.
class IMAPScript {
public:
    struct Step {
        enum class Kind { expect, send, pause, close };
        Kind kind;
        std::string bytes;
        std::chrono::milliseconds delay {0};
    };

    // The client must send exactly these bytes next.
    IMAPScript& expect(std::string bytes);
    // Bytes written as one TLS record, so the client receives them in one read.
    IMAPScript& send(std::string bytes);
    // One record per piece: the client needs one read per piece.
    IMAPScript& sendPieces(const std::vector<std::string>& pieces);
    IMAPScript& pause(std::chrono::milliseconds delay);
    // Closes the connection (the steps after it are not run).
    IMAPScript& close();

    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

enum class ServerCertificate {
    trusted,   // from the trusted test CA, for localhost and 127.0.0.1
    untrusted, // from a CA nobody trusts
    otherHost, // from the trusted CA, but for another host name only
};

// A TLS IMAP server on 127.0.0.1 with a port of the system's choosing, which
// plays a script with the first client that connects and records every byte
// it receives. After the script it keeps reading until the client closes:
// anything the client sends then is unexpected.
class ScriptedIMAPServer {
public:
    explicit ScriptedIMAPServer(IMAPScript script, ServerCertificate certificate = ServerCertificate::trusted);
    ~ScriptedIMAPServer();
    ScriptedIMAPServer(const ScriptedIMAPServer&) = delete;
    ScriptedIMAPServer& operator=(const ScriptedIMAPServer&) = delete;

    std::uint16_t port() const { return port_; }

    // Waits for the script to end and the client to close; returns what went
    // wrong (empty when the client did exactly what the script expected).
    std::vector<std::string> finish();
    // Every byte received from the client (complete after finish()).
    std::string received() const;
    bool handshakeCompleted() const { return handshakeCompleted_; }

private:
    void run();
    void play(SSL* ssl);
    bool expect(SSL* ssl, const std::string& bytes);
    void drainUntilClosed(SSL* ssl);
    // Reads what is there (empty at the end of the stream or on an error).
    std::string readSome(SSL* ssl);
    bool waitReadable(int descriptor, std::chrono::milliseconds limit);
    void fail(std::string what);

    IMAPScript script_;
    TLSIdentity identity_;
    int listener_ = -1;
    int client_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> handshakeCompleted_ = false;
    mutable std::mutex mutex_;
    std::string received_;
    std::string unmatched_; // received but not yet matched by an expect step
    std::vector<std::string> failures_;
    std::thread thread_;
};

// Reply lines joined with CR LF, each line ended by one.
std::string lines(const std::vector<std::string>& replyLines);

} // namespace velmora::testing
