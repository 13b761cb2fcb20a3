#pragma once

#include "imap/IMAPScanDriver.h"
#include "imap/SignInCredential.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// The IMAP client's entry point for the controller: the connection test and
// the scan behind every sync. It keeps no state between calls.
class IMAPConnection {
public:
    explicit IMAPConnection(std::chrono::milliseconds readTimeout = std::chrono::milliseconds(60'000))
        : readTimeout_(readTimeout)
    {
    }

    // Opens a TLS connection and accepts the server when its first bytes
    // begin with "*"; sends nothing. Throws IMAPConnectionError (timeout when
    // the whole test takes longer than `timeout`), PlatformError or
    // CancellationError.
    void checkServer(const std::string& host, int port, std::chrono::milliseconds timeout = std::chrono::seconds(10),
        std::stop_token stop = {}) const;

    // Signs in, discovers the folders and walks every selectable one (on
    // Gmail, all but the Bin), fetching header summaries and, in download
    // mode, every message shouldFetch asks for. Returns every header fetched.
    std::vector<RemoteMessageHeader> loginAndScanAllMessages(const std::string& host, int port,
        const std::string& username, const SignInCredential& credential, const IMAPScanCallbacks& callbacks,
        bool downloadMessages, std::stop_token stop = {}) const;

    // The two names of Gmail's IMAP service, compared lower-cased.
    static bool isGmailHost(const std::string& host);

private:
    std::chrono::milliseconds readTimeout_;
};

} // namespace velmora
