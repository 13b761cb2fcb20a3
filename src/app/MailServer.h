#pragma once

#include "imap/IMAPConnection.h"
#include "imap/IMAPFolderContents.h"
#include "imap/SignInCredential.h"
#include "model/MailAccount.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// What the controller asks of the source server. The real one speaks IMAP;
// controller tests supply a scripted one.
class MailServer {
public:
    virtual ~MailServer() = default;
    virtual void checkServer(const std::string& host, int port, std::chrono::milliseconds timeout,
        std::stop_token stop) = 0;
    // Signs in and returns the selectable folder paths in server order.
    virtual std::vector<std::string> listMailboxes(const MailAccount& account, const SignInCredential& credential,
        std::stop_token stop) = 0;
    virtual void scan(const MailAccount& account, const SignInCredential& credential, const IMAPScanCallbacks& callbacks,
        bool downloadMessages, std::stop_token stop) = 0;
    // Signs in and reads what each selectable folder that `chosen` admits
    // holds, in server order. A folder the server will not open carries its
    // error; anything that ends the connection throws.
    virtual std::vector<IMAPFolderContents> folderContents(const MailAccount& account, const SignInCredential& credential,
        const std::function<bool(const std::string& folder)>& chosen, std::stop_token stop) = 0;
};

class IMAPMailServer : public MailServer {
public:
    explicit IMAPMailServer(std::chrono::milliseconds readTimeout = std::chrono::seconds(60));

    void checkServer(const std::string& host, int port, std::chrono::milliseconds timeout,
        std::stop_token stop) override;
    std::vector<std::string> listMailboxes(const MailAccount& account, const SignInCredential& credential,
        std::stop_token stop) override;
    void scan(const MailAccount& account, const SignInCredential& credential, const IMAPScanCallbacks& callbacks,
        bool downloadMessages, std::stop_token stop) override;
    std::vector<IMAPFolderContents> folderContents(const MailAccount& account, const SignInCredential& credential,
        const std::function<bool(const std::string& folder)>& chosen, std::stop_token stop) override;

private:
    std::chrono::milliseconds readTimeout_;
    IMAPConnection connection_;
};

// A port that cannot form a network port counts as an invalid address.
int checkedPort(std::int64_t port);

} // namespace velmora
