/*
 * Builds a fixed test mailbox and loads it into a Dovecot server over IMAP. DovecotServer::at
 * reads the port, user and password from one-line files in the server folder. fromEnvironment does
 * the same for the folder named by VELMORA_TEST_DOVECOT and trusts that server's CA.
 * mailboxFolders and mailboxMessages describe the mailbox, and messagesIn filters it by folder.
 * loadMailbox CREATEs every folder before it APPENDs any message, because an IMAP APPEND to a
 * folder that does not exist is refused.
 */
#include "DovecotMailbox.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "platform/FileSystem.h"
#include "model/Text.h"
#include "support/imap/TestCertificateAuthority.h"

#include <cstdlib>

#include <stdexcept>

namespace velmora::testing {
namespace {

std::string firstLine(const std::filesystem::path& file)
{
    std::string text = platform::readFile(file);
    // Without a newline, find gives npos and the whole file is returned; a trailing newline
    // written by the server script is dropped.
    return text.substr(0, text.find('\n'));
}

MailboxMessage message(std::string folder, int number, std::string subjectHeader, std::string subject, std::string body)
{
    // 2024-03-01 08:00:00 UTC plus one hour per message, written in +0100.
    Date date(1709280000.0 + number * 3600.0);
    // The date is shifted by one hour and then formatted as if it were UTC, so the digits match
    // the +0100 zone label. For number 3, the date is the base plus 10800 s and is printed as base
    // plus 14400 s.
    std::int64_t local = static_cast<std::int64_t>(date.secondsSince1970()) + 3600;
    char dateText[64];
    std::time_t localTime = local;
    std::tm parts {};
    ::gmtime_r(&localTime, &parts);
    std::strftime(dateText, sizeof dateText, "%a, %d %b %Y %H:%M:%S +0100", &parts);
    // Senders cycle through seven addresses: message 8 and message 1 both come from sender1.
    std::string sender = "Sender " + std::to_string(number % 7) + " <sender" + std::to_string(number % 7) + "@example.org>";
    std::string bytes = "Date: " + std::string(dateText) + "\r\nFrom: " + sender + "\r\nTo: velmora@example.test\r\n"
        + "Subject: " + subjectHeader + "\r\nMessage-ID: <m" + std::to_string(number) + "@example.org>\r\n"
        + "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
    // subjectHeader is what goes on the wire, which may be an encoded word; subject is the decoded
    // text a client is expected to show.
    return {std::move(folder), std::move(bytes), std::move(subject), std::move(sender), date};
}

} // namespace

DovecotServer DovecotServer::at(const std::filesystem::path& folder)
{
    // std::stoi throws if the port file does not start with a number, so a half-written server
    // folder fails loudly.
    return {folder, std::stoi(firstLine(folder / "port")), firstLine(folder / "user"), firstLine(folder / "password")};
}

void expectOK(const std::vector<std::string>& lines)
{
    if (!commandSucceeded(lines))
        throw std::runtime_error("Dovecot refused: " + lines.back());
}

void append(IMAPSession& session, const std::string& folder, const std::string& bytes)
{
    // LITERAL+ lets the message follow its size without waiting for "+".
    std::string tag = session.transport().makeTag();
    // The size in braces counts the message bytes only, not the trailing CRLF that ends the
    // command.
    session.transport().send(tag + " APPEND " + quoted(folder, "folder") + " {" + std::to_string(bytes.size())
        + "+}\r\n" + bytes + "\r\n");
    // Untagged and continuation lines are skipped; only the line carrying this command's tag
    // decides success.
    for (;;) {
        std::string line = session.transport().readLine();
        if (line.starts_with(tag + " ")) {
            expectOK({line});
            return;
        }
    }
}

std::optional<DovecotServer> DovecotServer::fromEnvironment()
{
    const char* folder = std::getenv("VELMORA_TEST_DOVECOT");
    if (!folder)
        return std::nullopt;
    DovecotServer server = at(folder);
    TestCertificateAuthority::trustAlso({server.certificateAuthority()});
    return server;
}

std::vector<std::string> mailboxFolders()
{
    // Work has no messages of its own, and Work/Projects is created after its parent.
    return {"Work", "Work/Projects", "Caf&AOk- Bar"};
}

std::vector<MailboxMessage> mailboxMessages()
{
    std::vector<MailboxMessage> messages;
    // 120 INBOX messages, 3 in Work/Projects and 2 in the last folder: 125 in all, numbered
    // without gaps so each Message-ID and date is distinct.
    for (int number = 1; number <= 120; ++number)
        messages.push_back(message("INBOX", number, "Inbox message " + std::to_string(number),
            "Inbox message " + std::to_string(number), "Body of message " + std::to_string(number) + ".\r\n"));
    for (int number = 121; number <= 123; ++number)
        messages.push_back(message("Work/Projects", number, "Project " + std::to_string(number),
            "Project " + std::to_string(number), "Plans.\r\n"));
    messages.push_back(message("Caf&AOk- Bar", 124, "=?UTF-8?Q?Caf=C3=A9_au_lait?=", "Caf\xc3\xa9 au lait",
        "8-bit body: caf\xc3\xa9, na\xc3\xafve, \xe2\x82\xac 5.\r\n\r\n-- \r\nSignature\r\n"));
    // A 40000-byte line with no break inside it.
    messages.push_back(message("Caf&AOk- Bar", 125, "Second", "Second", std::string(40000, 'x') + "\r\nlong\r\n"));
    return messages;
}

std::vector<MailboxMessage> messagesIn(const std::string& folder)
{
    std::vector<MailboxMessage> selected;
    // Rebuilds the whole mailbox on every call, so moving out of the temporaries is harmless.
    for (MailboxMessage& message : mailboxMessages())
        if (message.folder == folder)
            selected.push_back(std::move(message));
    return selected;
}

void loadMailbox(IMAPSession& session)
{
    for (const std::string& folder : mailboxFolders())
        expectOK(session.transport().command("CREATE " + quoted(folder, "folder")));
    for (const MailboxMessage& message : mailboxMessages())
        append(session, message.folder, message.bytes);
}

} // namespace velmora::testing
