// What the fake answers to each command, from the state of its mailbox.
#include "support/gmail/FakeGmailServer.h"

#include "support/gmail/AsciiCase.h"

#include <algorithm>

namespace velmora::testing {
namespace {

// The words of a command; a quoted string is one word, unescaped.
std::vector<std::string> words(const std::string& text)
{
    // Spaces separate words. Inside quotes a backslash is dropped and the character after it is
    // kept as is; an unclosed quote runs to the end of the line.
    std::vector<std::string> result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                word += text[i];
            }
            ++i;
        } else {
            for (; i < text.size() && text[i] != ' '; ++i)
                word += text[i];
        }
        result.push_back(std::move(word));
    }
    return result;
}

std::string quote(const std::string& text)
{
    // Escapes quotes and backslashes so that words() gives the same text back.
    std::string result = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            result += '\\';
        result += c;
    }
    return result + "\"";
}

std::optional<std::int64_t> number(const std::string& word)
{
    // At most 18 digits, so std::stoll can never overflow; signs, spaces and empty words give
    // nullopt.
    if (word.empty() || word.size() > 18 || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(word);
}

bool isReadOnly(const std::string& command)
{
    std::string text = asciiUppered(command);
    // Compared upper-cased, so the case of the command does not matter. A UID FETCH with
    // BODY.PEEK[] contains no BODY[ and counts as read-only; STORE and any verb not listed count
    // as modifying.
    for (const char* verb : {"LOGIN ", "CAPABILITY", "LIST ", "SELECT ", "EXAMINE ", "NOOP", "LOGOUT", "UID SEARCH "})
        if (text.starts_with(verb))
            return true;
    // BODY[] without PEEK would set \Seen.
    return text.starts_with("UID FETCH ") && text.find("BODY[") == std::string::npos;
}

std::string listReply(const FakeGmailMailbox& mailbox, bool gmail)
{
    std::string reply;
    for (const FakeGmailMailbox::Folder& folder : mailbox.folders()) {
        std::string flags = folder.flags;
        if (!gmail) { // a plain server names no special use
            // Only the first occurrence of each spelling is removed, with its leading or trailing
            // space; e.g. \All \HasNoChildren becomes \HasNoChildren.
            for (const char* special : {" \\All", " \\Trash", " \\Sent", "\\All ", "\\Trash ", "\\Sent "})
                if (auto at = flags.find(special); at != std::string::npos)
                    flags.erase(at, std::char_traits<char>::length(special));
        }
        // Every folder gets / as hierarchy delimiter and a quoted name.
        reply += "* LIST (" + flags + ") \"/\" " + quote(folder.name) + "\r\n";
    }
    return reply;
}

std::string selectReply(const FakeGmailMailbox& mailbox, const std::string& name, const std::string& tag)
{
    std::vector<std::int64_t> uids = mailbox.uids(name);
    std::int64_t next = mailbox.folder(name)->nextUID;
    // EXISTS counts the UIDs the folder shows now, and UIDNEXT comes from the folder, so both
    // follow deliveries and moves to the Bin.
    return "* FLAGS (\\Answered \\Flagged \\Draft \\Deleted \\Seen $NotPhishing $Phishing)\r\n"
           "* OK [UIDVALIDITY 11] UIDs valid.\r\n* "
        + std::to_string(uids.size()) + " EXISTS\r\n* 0 RECENT\r\n* OK [UIDNEXT " + std::to_string(next)
        + "] Predicted next UID.\r\n" + tag + " OK [READ-WRITE] " + name + " selected. (Success)\r\n";
}

std::size_t sequenceNumber(const std::vector<std::int64_t>& uids, std::int64_t uid)
{
    // A 1-based position: UIDs {3, 7, 9} and UID 7 give 2. A UID not in the list gives size + 1.
    return static_cast<std::size_t>(std::find(uids.begin(), uids.end(), uid) - uids.begin()) + 1;
}

// One tagged command line, taken apart.
struct Request {
    std::string tag;
    std::string command; // without the tag
    std::vector<std::string> parts;
    std::string verb; // upper-cased, "UID" joined to the next word

    explicit Request(const std::string& line)
    {
        // A line with no space is all tag, which leaves command, parts and verb empty, so it is
        // answered BAD.
        std::size_t space = line.find(' ');
        tag = line.substr(0, space);
        command = space == std::string::npos ? "" : line.substr(space + 1);
        parts = words(command);
        verb = parts.empty() ? "" : asciiUppered(parts[0]);
        // E.g. a1 uid fetch 5 ... gives the verb UID FETCH, while parts keep their case.
        if (verb == "UID" && parts.size() > 1)
            verb += " " + asciiUppered(parts[1]);
    }

    std::string ok() const { return tag + " OK Success\r\n"; }
    std::string bad() const { return tag + " BAD Could not parse command\r\n"; }
};

std::string capabilityReply(const Request& request, bool gmail)
{
    std::string extensions = gmail ? " X-GM-EXT-1" : "";
    return "* CAPABILITY IMAP4rev1 UNSELECT IDLE NAMESPACE QUOTA ID XLIST CHILDREN" + extensions
        + " UIDPLUS COMPRESS=DEFLATE ENABLE MOVE CONDSTORE ESEARCH UTF8=ACCEPT LIST-EXTENDED LIST-STATUS"
          " LITERAL- SPECIAL-USE APPENDLIMIT=35651584\r\n"
        + request.ok();
}

std::string select(FakeGmailMailbox& mailbox, std::string& selected, const Request& request)
{
    const FakeGmailMailbox::Folder* folder = mailbox.folder(request.parts[1]);
    // A failed SELECT clears the selection, so later UID commands on this connection get BAD until
    // a SELECT succeeds.
    if (!folder || !folder->selectable) {
        selected.clear();
        return request.tag + " NO [NONEXISTENT] Unknown Mailbox: " + request.parts[1] + " (Failure)\r\n";
    }
    selected = request.parts[1];
    return selectReply(mailbox, selected, request.tag);
}

std::string search(FakeGmailMailbox& mailbox, const std::string& selected, const Request& request)
{
    const auto& parts = request.parts;
    // Only UID SEARCH HEADER MESSAGE-ID <text> is understood; the text arrives unescaped from
    // words().
    if (parts.size() != 5 || asciiUppered(parts[2]) != "HEADER" || asciiUppered(parts[3]) != "MESSAGE-ID")
        return request.bad();
    std::string reply = "* SEARCH";
    for (std::int64_t uid : mailbox.searchMessageID(selected, parts[4]))
        reply += " " + std::to_string(uid);
    return reply + "\r\n" + request.tag + " OK SEARCH completed (Success)\r\n";
}

std::string fetch(FakeGmailMailbox& mailbox, const std::string& selected, const Request& request)
{
    auto uid = request.parts.size() >= 3 ? number(request.parts[2]) : std::nullopt;
    // Only fetches of a single numeric UID with BODY.PEEK[] somewhere in the command are served;
    // ranges or fetches of other items get BAD.
    if (!uid || asciiUppered(request.command).find("BODY.PEEK[]") == std::string::npos)
        return request.bad();
    std::vector<std::int64_t> uids = mailbox.uids(selected);
    std::optional<std::string> bytes = mailbox.fetch(selected, *uid);
    if (!bytes) // like Gmail: an unknown UID gives no data, and OK
        return request.ok();
    // The literal's length is the byte count, followed by the bytes and the closing parenthesis.
    return "* " + std::to_string(sequenceNumber(uids, *uid)) + " FETCH (UID " + std::to_string(*uid) + " BODY[] {"
        + std::to_string(bytes->size()) + "}\r\n" + *bytes + ")\r\n" + request.ok();
}

std::string store(FakeGmailMailbox& mailbox, const std::string& selected, const Request& request)
{
    const auto& parts = request.parts;
    auto uid = parts.size() == 5 ? number(parts[2]) : std::nullopt;
    // Only UID STORE <uid> +X-GM-LABELS (\Trash) is accepted, in any case; words() keeps the
    // backslash because it is outside quotes.
    if (!uid || asciiUppered(parts[3]) != "+X-GM-LABELS" || asciiUppered(parts[4]) != "(\\TRASH)")
        return request.bad();
    std::vector<std::int64_t> before = mailbox.uids(selected);
    if (!mailbox.addTrashLabel(selected, *uid))
        return request.tag + " NO STORE attempt on READ-ONLY folder (Failure)\r\n";
    std::vector<std::int64_t> after = mailbox.uids(selected);
    // EXPUNGE is sent only when the UID was shown before the store and is gone after it. An
    // ignored store, an unknown UID or a message already in the Bin therefore gets a bare OK. The
    // sequence number comes from the list as it was before the removal.
    bool left = std::find(before.begin(), before.end(), *uid) != before.end()
        && std::find(after.begin(), after.end(), *uid) == after.end();
    // The labelled email leaves the selected folder at once.
    return (left ? "* " + std::to_string(sequenceNumber(before, *uid)) + " EXPUNGE\r\n" : std::string()) + request.ok();
}

} // namespace

std::vector<std::string> FakeGmailServer::modifyingCommands() const
{
    std::vector<std::string> result;
    // Copies the log under the lock through commands(), then keeps only the commands that
    // isReadOnly rejects.
    for (const std::string& command : commands())
        if (!isReadOnly(command))
            result.push_back(command);
    return result;
}

std::optional<std::string> FakeGmailServer::answer(const std::string& line, std::string& selected)
{
    std::lock_guard lock(mutex_);
    Request request(line);
    // Logged before the fault check, so a dropped command appears in commands() and counts toward
    // its own occurrence number.
    commands_.push_back(request.command);
    if (dropsConnectionNow(request.command))
        return std::nullopt;

    // A correct LOGIN is not remembered; the only state kept per connection is the selected
    // folder.
    if (request.verb == "LOGIN") {
        if (request.parts.size() == 3 && request.parts[1] == options_.username && request.parts[2] == options_.password)
            return request.tag + " OK " + options_.username + " authenticated (Success)\r\n";
        return request.tag + " NO [AUTHENTICATIONFAILED] Invalid credentials (Failure)\r\n";
    }
    if (request.verb == "CAPABILITY")
        return capabilityReply(request, options_.advertisesGmailExtensions);
    if (request.verb == "LIST")
        return listReply(mailbox_, options_.advertisesGmailExtensions) + request.ok();
    // LOGIN, CAPABILITY and LIST work with no folder selected; every other command needs one.
    if (request.verb == "SELECT" && request.parts.size() == 2)
        return select(mailbox_, selected, request);
    if (selected.empty())
        return request.tag + " BAD Command received in Invalid state.\r\n";
    if (request.verb == "UID SEARCH")
        return search(mailbox_, selected, request);
    if (request.verb == "UID FETCH")
        return fetch(mailbox_, selected, request);
    if (request.verb == "UID STORE")
        return store(mailbox_, selected, request);
    return request.bad();
}

bool FakeGmailServer::dropsConnectionNow(const std::string& command) const
{
    const FakeGmailMailbox::Faults& faults = mailbox_.faults;
    if (faults.dropAtCommand.empty() || !command.starts_with(faults.dropAtCommand))
        return false;
    // commands_ already holds this command. With dropAtOccurrence 2, the second matching command
    // is dropped and later ones are answered.
    long seen = std::count_if(commands_.begin(), commands_.end(),
        [&](const std::string& c) { return c.starts_with(faults.dropAtCommand); });
    return seen == faults.dropAtOccurrence;
}

} // namespace velmora::testing
