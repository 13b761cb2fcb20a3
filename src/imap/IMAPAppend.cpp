/*
 * Adds folder-copying commands to IMAPSession: creating a mailbox, collecting keys for the
 * messages the selected folder already holds, and appending one message with its internal date.
 * storedMessageKeys returns keys in the form storedMessageKey builds, size then Message-ID. APPEND
 * uses a synchronizing literal: the command line is sent, the server's "+" continuation is
 * awaited, and only then are the message bytes sent.
 */
#include "content/EmailContent.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPSession.h"

#include <ctime>

namespace velmora {

namespace {

// RFC 3501's date-time: "14-Nov-2023 22:13:20 +0000".
std::string internalDate(Date date)
{
    // Dates before 1970 are clamped to the epoch, so gmtime_r never gets a negative time.
    const auto seconds = static_cast<std::time_t>(std::max(0.0, date.secondsSince1970()));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    // tm_mon is 0-based and indexes months directly; tm_year counts from 1900, so 123 prints as
    // 2023.
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d +0000", parts.tm_mday, months[parts.tm_mon],
        parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace

// For example, size 2048 and id X give "2048 X".
std::string storedMessageKey(std::int64_t size, std::string_view messageID)
{
    return std::to_string(size) + " " + std::string(messageID);
}

bool IMAPSession::createMailbox(const std::string& folder)
{
    const auto lines = transport_.command("CREATE " + quoted(folder, "folder name"));
    // A folder made meanwhile (or a parent the server made on its own) is fine.
    return commandSucceeded(lines) || (!lines.empty() && lines.back().find("[ALREADYEXISTS]") != std::string::npos);
}

std::unordered_set<std::string> IMAPSession::storedMessageKeys()
{
    // BODY.PEEK leaves the \Seen flag as it was; 1:* asks for every message in the selected
    // folder.
    const auto lines = transport_.command("UID FETCH 1:* (RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    if (!commandSucceeded(lines))
        throw IMAPConnectionError::serverRejected(lines.empty() ? "Fetch failed" : lines.back());
    // Each FETCH line is followed by its header fields' lines, read with the
    // same header parser the archive reads its files with.
    std::unordered_set<std::string> keys;
    std::optional<std::int64_t> size;
    std::string fields;
    // keep stores the pending message's key only when both a size and a non-empty Message-ID were
    // read. It then clears the state for the next message.
    auto keep = [&] {
        if (size)
            if (std::string id = EmailContent::messageIDField(fields + "\r\n"); !id.empty())
                keys.insert(storedMessageKey(*size, id));
        size.reset();
        fields.clear();
    };
    for (const std::string& line : lines) {
        if (!line.starts_with("* ")) {
            fields += line + "\r\n";
            continue;
        }
        keep();
        const auto at = line.find("RFC822.SIZE ");
        if (at != std::string::npos && line.find(" FETCH ") != std::string::npos) {
            const auto start = at + 12;
            // The size runs from after "RFC822.SIZE " to the next space or ')': "... RFC822.SIZE
            // 1234 BODY..." gives 1234. A non-numeric size leaves size absent, so that message
            // gets no key.
            size = parseDecimal(std::string_view(line).substr(start, line.find_first_of(" )", start) - start));
        }
    }
    // Flushes the last message, because no later "* " line triggers keep for it.
    keep();
    return keys;
}

bool IMAPSession::appendMessage(const std::string& folder, std::string_view message, Date date)
{
    const std::string tag = transport_.makeTag();
    transport_.send(tag + " APPEND " + quoted(folder, "folder name") + " \"" + internalDate(date) + "\" {"
        + std::to_string(message.size()) + "}\r\n");
    transport_.awaitReply();
    std::string line = transport_.readLine();
    // A tagged reply instead of a "+" continuation means the server refused the literal.
    if (line.starts_with(tag + " "))
        return false; // refused before the message was sent (too large, say)
    if (!line.starts_with("+"))
        throw IMAPConnectionError::serverRejected("Unexpected reply to APPEND: " + line);
    std::string wire(message);
    wire += "\r\n";
    transport_.send(wire);
    transport_.allowLiteral(static_cast<std::int64_t>(message.size()));
    // Untagged lines that come before the tagged completion are read and discarded.
    do
        line = transport_.readLine();
    while (!line.starts_with(tag + " "));
    return line.find(" OK") != std::string::npos;
}

} // namespace velmora
