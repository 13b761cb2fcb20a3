/*
 * Reads folder counters out of two kinds of reply lines. parseFolderStatus scans every line for an
 * untagged STATUS that names the wanted folder, then reads its parenthesised key-value items; a
 * later matching line overwrites an earlier one item by item. parseSelectedFolder takes the first
 * untagged EXISTS count of a SELECT reply, and the last UIDVALIDITY and UIDNEXT response codes,
 * which responseCode finds by a fixed "* OK [KEY " prefix.
 */
#include "imap/IMAPFolderStatus.h"

#include "imap/IMAPCommandText.h"
#include "imap/IMAPMailboxParser.h"

namespace velmora {
namespace {

// "[KEY n]" after "* OK " in a SELECT reply.
std::optional<std::int64_t> responseCode(std::string_view line, std::string_view key)
{
    // Only the head of the line is upper-cased, so the key must be passed in upper case; "UIDNEXT"
    // gives the prefix "* OK [UIDNEXT ".
    std::string prefix = "* OK [" + std::string(key) + " ";
    if (upperCased(line.substr(0, prefix.size())) != prefix)
        return std::nullopt;
    line.remove_prefix(prefix.size());
    std::size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // For "* OK [UIDNEXT 4392] Predicted" this parses "4392".
    return parseDecimal(line.substr(0, close));
}

} // namespace

IMAPFolderStatus parseFolderStatus(const std::vector<std::string>& lines, std::string_view folder)
{
    IMAPFolderStatus status;
    for (const std::string& line : lines) {
        constexpr std::string_view prefix = "* STATUS ";
        if (upperCased(std::string_view(line).substr(0, prefix.size())) != prefix)
            continue;
        std::string_view rest = std::string_view(line).substr(prefix.size());
        // nextToken unquotes and unescapes the name, so it is compared with folder as plain text.
        if (IMAPMailboxParser::nextToken(rest) != folder)
            continue;
        std::size_t open = rest.find('('), close = rest.rfind(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            continue;
        auto items = words(rest.substr(open + 1, close - open - 1));
        // Items come in key-value pairs; "(MESSAGES 12 UIDNEXT 40)" has its keys at 0 and 2, and
        // an odd trailing word is skipped. A value that parseDecimal rejects is stored as absent.
        for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
            std::string key = upperCased(items[i]);
            auto value = parseDecimal(items[i + 1]);
            if (key == "UIDVALIDITY")
                status.uidValidity = value;
            else if (key == "UIDNEXT")
                status.uidNext = value;
            else if (key == "MESSAGES")
                status.messages = value;
        }
    }
    return status;
}

IMAPSelectedFolder parseSelectedFolder(const std::vector<std::string>& lines)
{
    IMAPSelectedFolder selected;
    // Only the first EXISTS line counts, so later untagged EXISTS lines in the same reply do not
    // change it.
    bool counted = false;
    for (const std::string& line : lines) {
        auto parts = words(line);
        if (!counted && parts.size() >= 3 && parts[0] == "*" && parts[2] == "EXISTS")
            if (auto count = parseDecimal(parts[1])) {
                selected.exists = *count;
                counted = true;
            }
        if (auto value = responseCode(line, "UIDVALIDITY"))
            selected.uidValidity = value;
        if (auto value = responseCode(line, "UIDNEXT"))
            selected.uidNext = value;
    }
    return selected;
}

} // namespace velmora
