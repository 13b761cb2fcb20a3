/*
 * Implements the IMAP source server. Connection checks and full scans go through one long-lived
 * connection, while listing mailboxes and reading folder contents each open their own session,
 * sign in, and end it with cancel once done. The account's port is checked before any network
 * work. folderContents keeps going past refusals that concern a single folder, recording them on
 * that folder's entry, and rethrows anything else.
 */
#include "app/MailServer.h"

#include "imap/Cancellation.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPSession.h"

namespace velmora {

int checkedPort(std::int64_t port)
{
    // Zero, negative numbers and values above 65535 throw as an invalid server before the
    // narrowing cast.
    if (port < 1 || port > 65535)
        throw IMAPConnectionError::invalidServer();
    return static_cast<int>(port);
}

IMAPMailServer::IMAPMailServer(std::chrono::milliseconds readTimeout)
    : readTimeout_(readTimeout)
    , connection_(readTimeout)
{
}

void IMAPMailServer::checkServer(const std::string& host, int port, std::chrono::milliseconds timeout,
    std::stop_token stop)
{
    connection_.checkServer(host, port, timeout, stop);
}

std::vector<std::string> IMAPMailServer::listMailboxes(const MailAccount& account, const SignInCredential& credential,
    std::stop_token stop)
{
    IMAPSession session(account.server, checkedPort(account.port), stop, readTimeout_);
    IMAPFolderReport report;
    session.setFolderReport(&report);
    session.connected();
    credential.signIn(session, account.emailAddress, account.server, checkedPort(account.port), stop);
    // The folder report is written on success and on a throw alike; cancel runs only after a
    // successful listing.
    try {
        auto paths = session.listMailboxes();
        session.cancel();
        report.write();
        return paths;
    } catch (...) {
        report.write();
        throw;
    }
}

void IMAPMailServer::scan(const MailAccount& account, const SignInCredential& credential,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, std::stop_token stop)
{
    connection_.loginAndScanAllMessages(
        account.server, checkedPort(account.port), account.emailAddress, credential, callbacks, downloadMessages, stop);
}

std::vector<IMAPFolderContents> IMAPMailServer::folderContents(const MailAccount& account,
    const SignInCredential& credential, const std::function<bool(const std::string& folder)>& chosen, std::stop_token stop)
{
    IMAPSession session(account.server, checkedPort(account.port), stop, readTimeout_);
    session.connected();
    credential.signIn(session, account.emailAddress, account.server, checkedPort(account.port), stop);
    std::vector<IMAPFolderContents> folders;
    for (const ArchiveFolder& folder : session.discoverMailboxes()) {
        // Folders that cannot be selected or that chosen rejects get no entry at all, rather than
        // an empty one.
        if (!folder.selectable || !chosen(folder.path))
            continue;
        // Checked before each admitted folder, so a stop request throws between folders instead of
        // returning a partial list.
        throwIfCancelled(stop);
        IMAPFolderContents contents {folder.path};
        try {
            const IMAPSelectedFolder selected = session.selectFolder(folder.path);
            contents.uidValidity = selected.uidValidity;
            // An empty folder skips the size request and keeps an empty message list.
            if (selected.exists > 0)
                contents.messages = session.messageSizes();
        } catch (const IMAPConnectionError& error) {
            // A refusal about this folder alone; the others are still read.
            const bool folderOnly = error.kind() == IMAPConnectionError::Kind::serverRejected
                || error.kind() == IMAPConnectionError::Kind::unsafeArgument;
            // Even a refusal about one folder is rethrown once the session can no longer be used,
            // since later folders could not be read.
            if (!folderOnly || !session.usable())
                throw;
            contents.error = error.description();
        }
        folders.push_back(std::move(contents));
    }
    session.cancel();
    return folders;
}

} // namespace velmora
