#pragma once

#include "imap/IMAPSession.h"
#include "model/Date.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// Where the throwaway Dovecot of scripts/dovecot-test-server listens.
struct DovecotServer {
    std::filesystem::path folder;
    int port = 0;
    std::string user;
    std::string password;

    // Reads DIR/port, DIR/user and DIR/password.
    static DovecotServer at(const std::filesystem::path& folder);
    // The server of the ctest run (VELMORA_TEST_DOVECOT), its CA trusted from
    // now on; absent outside ctest.
    static std::optional<DovecotServer> fromEnvironment();
    std::filesystem::path certificateAuthority() const { return folder / "ca.pem"; }
};

// One message of the test mailbox, with what a client should read from it.
struct MailboxMessage {
    std::string folder;
    std::string bytes;
    std::string subject;
    std::string sender;
    Date date;
};

// The test mailbox: nested folders, a folder whose name has a space and a
// non-ASCII letter (modified UTF-7 on the wire), more than 50 messages in INBOX.
std::vector<std::string> mailboxFolders();
std::vector<MailboxMessage> mailboxMessages();
std::vector<MailboxMessage> messagesIn(const std::string& folder);

// A command that Dovecot must accept; throws with its reply otherwise.
void expectOK(const std::vector<std::string>& lines);
// Appends one message to a folder.
void append(IMAPSession& session, const std::string& folder, const std::string& bytes);

// Loads the test mailbox with CREATE and APPEND.
void loadMailbox(IMAPSession& session);

} // namespace velmora::testing
