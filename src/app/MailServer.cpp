#include "app/MailServer.h"

#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPSession.h"

namespace velmora {

int checkedPort(std::int64_t port)
{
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

std::vector<std::string> IMAPMailServer::listMailboxes(const MailAccount& account, const std::string& password,
    std::stop_token stop)
{
    IMAPSession session(account.server, checkedPort(account.port), stop, readTimeout_);
    IMAPFolderReport report;
    session.setFolderReport(&report);
    session.connected();
    session.login(account.emailAddress, password);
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

void IMAPMailServer::scan(const MailAccount& account, const std::string& password,
    const IMAPScanCallbacks& callbacks, bool downloadMessages, std::stop_token stop)
{
    connection_.loginAndScanAllMessages(
        account.server, checkedPort(account.port), account.emailAddress, password, callbacks, downloadMessages, stop);
}

} // namespace velmora
