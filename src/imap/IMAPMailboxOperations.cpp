// Sign-in, folder discovery and selection.
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPFolderReport.h"
#include "imap/IMAPMailboxParser.h"
#include "imap/IMAPSession.h"
#include "model/Text.h"

namespace velmora {

// Returns false for a PREAUTH greeting, where the session is already signed in, and true for "*
// OK". Any other greeting cancels the session and throws. Ten upper-cased characters are enough to
// recognise "* PREAUTH".
bool IMAPSession::readSignInGreeting(std::string& greeting)
{
    greeting = transport_.readLine();
    std::string opening = upperCased(greeting.substr(0, 10));
    if (opening.starts_with("* PREAUTH"))
        return false;
    if (!opening.starts_with("* OK")) {
        cancel();
        throw IMAPConnectionError::serverRejected(greeting.empty() ? "No greeting" : text::trimmed(greeting));
    }
    return true;
}

std::vector<std::string> IMAPSession::capabilitiesAfter(const std::string& greeting)
{
    // Reads the upper-cased words after marker, up to any ']'; "* OK [CAPABILITY IMAP4rev1 IDLE]
    // Ready" gives IMAP4REV1 and IDLE.
    auto listed = [](std::string_view line, std::string_view marker) -> std::optional<std::vector<std::string>> {
        const std::string upper = upperCased(line);
        const auto at = upper.find(marker);
        if (at == std::string::npos)
            return std::nullopt;
        std::string_view rest = std::string_view(upper).substr(at + marker.size());
        rest = rest.substr(0, rest.find(']'));
        std::vector<std::string> names;
        for (std::string_view word : words(rest))
            names.emplace_back(word);
        return names;
    };
    // A capability list in the greeting's response code saves a CAPABILITY round trip.
    if (auto names = listed(greeting, "[CAPABILITY "))
        return *names;
    for (const std::string& line : transport_.command("CAPABILITY"))
        if (auto names = listed(line, "* CAPABILITY "))
            return *names;
    // A reply with no CAPABILITY line gives an empty list rather than an error.
    return {};
}

void IMAPSession::login(const std::string& username, const std::string& password)
{
    // The command text is built first, so any failure while quoting happens before the greeting is
    // read.
    std::string text = "LOGIN " + quoted(username, "user name") + " " + quoted(password, "password");
    std::string greeting;
    // After a PREAUTH greeting, no LOGIN is sent.
    if (!readSignInGreeting(greeting))
        return;
    auto lines = transport_.command(text);
    if (commandSucceeded(lines))
        return;
    throw IMAPConnectionError::authenticationFailed(lines.empty() ? "Unknown server response" : lines.back());
}

std::vector<std::string> IMAPSession::listAllFolders()
{
    // An empty reference with "*" lists folders at every level of the hierarchy.
    return transport_.command("LIST \"\" \"*\"");
}

std::vector<ArchiveFolder> IMAPSession::discoverMailboxes()
{
    auto lines = listAllFolders();
    // The reply is recorded before the success check, so a failed LIST is reported too.
    if (folderReport_)
        folderReport_->recordDiscovery(lines);
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.empty() ? "LIST failed" : lines.back());
    std::vector<ArchiveFolder> folders;
    // LIST lines whose folder could not be read are skipped.
    for (IMAPListEntry& entry : IMAPMailboxParser::entries(lines))
        if (entry.folder)
            folders.push_back(std::move(*entry.folder));
    return folders;
}

std::vector<std::string> IMAPSession::listMailboxes()
{
    std::vector<std::string> paths;
    for (ArchiveFolder& folder : discoverMailboxes())
        if (folder.selectable)
            paths.push_back(std::move(folder.path));
    return paths;
}

std::int64_t IMAPSession::selectMailbox(const std::string& folder)
{
    return selectFolder(folder).exists;
}

IMAPSelectedFolder IMAPSession::selectFolder(const std::string& folder)
{
    auto lines = transport_.command("SELECT " + quoted(folder, "folder name"));
    bool succeeded = commandSucceeded(lines);
    // Recorded before any throw, so a failed SELECT still appears in the report.
    if (folderReport_)
        folderReport_->recordSelection(folder, lines, succeeded);
    if (lines.empty())
        throw IMAPConnectionError::serverRejected("SELECT failed");
    if (!succeeded)
        throw IMAPConnectionError::serverRejected(lines.back());
    // exists is 0 when the reply had no EXISTS line.
    return parseSelectedFolder(lines);
}

std::vector<IMAPFolderStatus> IMAPSession::folderStatuses(const std::vector<std::string>& folders)
{
    std::vector<std::string> commands;
    // sent[k] is the folder index of commands[k], since folders whose names could not be quoted
    // are skipped.
    std::vector<std::size_t> sent;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        try {
            commands.push_back("STATUS " + quoted(folders[i], "folder name") + " (UIDVALIDITY UIDNEXT MESSAGES)");
            sent.push_back(i);
        } catch (const IMAPConnectionError&) {
            // A name that cannot be sent is left out here; the walk reports the folder.
        }
    }
    // Every folder starts with all items absent; unsent folders and refused commands stay that
    // way.
    std::vector<IMAPFolderStatus> statuses(folders.size());
    auto replies = transport_.pipeline(commands);
    // A server may answer the commands interleaved: each folder's STATUS
    // line is looked for in every reply, by its name.
    std::vector<std::string> lines;
    for (const auto& reply : replies)
        lines.insert(lines.end(), reply.begin(), reply.end());
    // replies[k] answers commands[k], so its completion decides whether folder sent[k] is read.
    for (std::size_t k = 0; k < sent.size(); ++k)
        if (commandSucceeded(replies[k]))
            statuses[sent[k]] = parseFolderStatus(lines, folders[sent[k]]);
    return statuses;
}

} // namespace velmora
