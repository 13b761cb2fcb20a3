// The controller's two ways in: the connection test (a TLS connection and the
// server's first line, nothing sent) and the scan behind every sync.
#include "imap/IMAPConnection.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPSession.h"
#include "imap/TLSConnection.h"
#include "model/Text.h"

namespace velmora {

void IMAPConnection::checkServer(const std::string& host, int port, std::chrono::milliseconds timeout, std::stop_token stop) const
{
    TLSConnection connection(host, port);
    // One limit for the whole test: connecting, the handshake and the greeting.
    Deadline deadline = std::chrono::steady_clock::now() + timeout;
    connection.open(deadline, stop);
    std::string greeting = connection.receive(4096, deadline, stop);
    if (greeting.empty() || !text::isValidUTF8(greeting))
        throw IMAPConnectionError::connectionClosed();
    if (!greeting.starts_with("*"))
        throw IMAPConnectionError::serverRejected(text::trimmed(greeting));
}

bool IMAPConnection::isGmailHost(const std::string& host)
{
    std::string name = lowerCased(host);
    return name == "imap.gmail.com" || name == "imap.googlemail.com";
}

std::vector<RemoteMessageHeader> IMAPConnection::loginAndScanAllMessages(const std::string& host, int port,
    const std::string& username, const SignInCredential& credential, const IMAPScanCallbacks& callbacks,
    bool downloadMessages, std::stop_token stop) const
{
    IMAPSession session(host, port, stop, readTimeout_);
    IMAPFolderReport report;
    session.setFolderReport(&report);
    auto handOverReport = [&] {
        if (callbacks.reportSink)
            callbacks.reportSink(report);
    };
    try {
        credential.signIn(session.connected(), username, host, port, stop);
        // The session is dropped at the end without LOGOUT, which closes the connection.
        auto headers = scanMailbox(session, isGmailHost(host), callbacks, downloadMessages, stop);
        handOverReport();
        return headers;
    } catch (...) {
        handOverReport(); // most useful when something went wrong
        throw;
    }
}

} // namespace velmora
