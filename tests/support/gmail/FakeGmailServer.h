#pragma once

#include "support/gmail/FakeGmailMailbox.h"
#include "support/imap/TestCertificateAuthority.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;

namespace velmora::testing {

// A Gmail-like IMAP server over implicit TLS on 127.0.0.1 (a port of the
// system's choosing, a certificate from the trusted test CA). It keeps a
// FakeGmailMailbox and answers, from that state, what a prune asks: LOGIN,
// CAPABILITY (with X-GM-EXT-1), LIST with special-use flags, SELECT,
// UID SEARCH HEADER Message-ID, UID FETCH of whole messages and
// UID STORE +X-GM-LABELS (\Trash). Clients are served one after another.
class FakeGmailServer {
public:
    struct Options {
        std::string username = "someone@gmail.com";
        std::string password = "app password";
        bool advertisesGmailExtensions = true;
    };

    FakeGmailServer();
    explicit FakeGmailServer(Options options);
    ~FakeGmailServer();
    FakeGmailServer(const FakeGmailServer&) = delete;
    FakeGmailServer& operator=(const FakeGmailServer&) = delete;

    std::uint16_t port() const { return port_; }
    const Options& options() const { return options_; }

    // Reads or changes the mailbox, also while a client is being served.
    template <typename Body>
    decltype(auto) mailbox(Body&& body)
    {
        std::lock_guard lock(mutex_);
        return body(mailbox_);
    }

    // Every command received, without its tag, in order.
    std::vector<std::string> commands() const;
    // The commands that may change the server: anything but LOGIN,
    // CAPABILITY, LIST, SELECT, EXAMINE, NOOP, LOGOUT, UID SEARCH and a
    // UID FETCH that only peeks.
    std::vector<std::string> modifyingCommands() const;

private:
    void run();
    void serve(int client);
    void converse(SSL* ssl, int client);
    // The next command line without CR LF; absent when the client is gone.
    std::optional<std::string> readLine(SSL* ssl, int client, std::string& buffer);
    bool waitReadable(int descriptor);
    // The reply to one tagged line, or absent to drop the connection.
    std::optional<std::string> answer(const std::string& line, std::string& selected);
    // Whether a fault asks to drop the connection at this command (mutex held).
    bool dropsConnectionNow(const std::string& command) const;

    Options options_;
    TLSIdentity identity_;
    int listener_ = -1;
    int wake_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    FakeGmailMailbox mailbox_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

} // namespace velmora::testing
