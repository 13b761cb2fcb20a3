/*
 * Test doubles for the app layer: a credential store held in a map, and a mail server whose
 * answers come from public fields the test sets before the call. Each server call except
 * checkServer records the credential it was given, so a test can check which password the
 * controller used. Failures are injected as stored exceptions that the matching call rethrows.
 */
#pragma once

#include "app/MailServer.h"
#include "model/CredentialStore.h"

#include <functional>
#include <map>
#include <optional>

namespace velmora::testing {

// Passwords in memory, for controller tests that must not touch a keyring.
class MemoryCredentialStore : public CredentialStore {
public:
    std::optional<std::string> read(const std::string& account) const override
    {
        // A stored exception makes every read throw it, so tests can take the keyring failure
        // path; save still works meanwhile.
        if (failure)
            std::rethrow_exception(failure);
        auto it = passwords.find(account);
        return it == passwords.end() ? std::nullopt : std::optional(it->second);
    }
    // Overwrites any earlier password for the account.
    void save(const std::string& password, const std::string& account) override { passwords[account] = password; }

    std::map<std::string, std::string> passwords;
    std::exception_ptr failure;
};

// A source server whose behaviour each test scripts.
class ScriptedMailServer : public MailServer {
public:
    using Scan = std::function<void(const IMAPScanCallbacks&, bool downloadMessages, std::stop_token)>;

    void checkServer(const std::string&, int, std::chrono::milliseconds, std::stop_token) override
    {
        if (checkFailure)
            std::rethrow_exception(checkFailure);
    }
    std::vector<std::string> listMailboxes(const MailAccount&, const SignInCredential& credential, std::stop_token) override
    {
        lastPassword = credential.password();
        lastCredential = credential;
        return folders;
    }
    void scan(const MailAccount&, const SignInCredential& credential, const IMAPScanCallbacks& callbacks,
        bool downloadMessages, std::stop_token stop) override
    {
        ++scans;
        lastPassword = credential.password();
        lastCredential = credential;
        // Without a script the scan reports nothing, yet it is still counted in scans.
        if (onScan)
            onScan(callbacks, downloadMessages, stop);
    }

    std::vector<IMAPFolderContents> folderContents(const MailAccount&, const SignInCredential& credential,
        const std::function<bool(const std::string&)>& chosen, std::stop_token) override
    {
        lastPassword = credential.password();
        lastCredential = credential;
        std::vector<IMAPFolderContents> admitted;
        // Keeps the scripted order and asks chosen once per folder.
        for (const IMAPFolderContents& folder : contents)
            if (chosen(folder.path))
                admitted.push_back(folder);
        return admitted;
    }

    std::exception_ptr checkFailure;
    std::vector<std::string> folders;
    std::vector<IMAPFolderContents> contents;
    Scan onScan;
    int scans = 0;
    std::string lastPassword;
    // These hold the credential of the most recent listMailboxes, scan or folderContents call;
    // checkServer leaves them alone.
    std::optional<SignInCredential> lastCredential;
};

} // namespace velmora::testing
