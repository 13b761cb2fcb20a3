/*
 * Parses untagged LIST reply lines into folders. flagsAndRest splits a LIST line into its
 * parenthesised flags and the text after them. From that text, folder reads the delimiter and then
 * the name with nextToken, and hasFlag uses the same split. entries walks a whole reply; when a
 * name was sent as a literal, it swaps the "{N}" marker for the next line and skips that line.
 */
#include "imap/IMAPMailboxParser.h"

#include "imap/IMAPCommandText.h"

namespace velmora {
namespace {

bool isListLine(std::string_view line)
{
    // The comparison is case-insensitive, and a line shorter than seven characters simply fails
    // it.
    return upperCased(line.substr(0, 7)) == "* LIST ";
}

struct FlagsAndRest {
    std::vector<std::string_view> flags;
    std::string_view rest; // after the closing parenthesis
};

std::optional<FlagsAndRest> flagsAndRest(std::string_view line)
{
    if (!isListLine(line))
        return std::nullopt;
    std::size_t open = line.find('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    // Flags hold no parentheses, so the first ')' after '(' closes the flag list.
    std::size_t close = line.find(')', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    return FlagsAndRest {words(line.substr(open + 1, close - open - 1)), line.substr(close + 1)};
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}


// The byte count of a literal marker "{N}", or absent.
std::optional<std::size_t> literalLength(std::string_view token)
{
    // "{0}" is the shortest marker, and "{12}" gives 12.
    if (token.size() < 3 || token.front() != '{' || token.back() != '}')
        return std::nullopt;
    auto count = parseDecimal(token.substr(1, token.size() - 2));
    if (!count)
        return std::nullopt;
    return static_cast<std::size_t>(*count);
}

} // namespace

std::optional<std::string> IMAPMailboxParser::nextToken(std::string_view& text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::string token;
    // An atom runs to the next whitespace; a quoted string runs to its closing quote.
    if (text.front() != '"') {
        while (!text.empty() && !isSpace(text.front())) {
            token += text.front();
            text.remove_prefix(1);
        }
        return token;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return token;
        }
        // A backslash takes the next character as it is, so the quoted text "a\"b" reads as a"b; a
        // backslash at the very end leaves the string unterminated.
        if (text[i] == '\\' && ++i == text.size())
            break;
        token += text[i];
    }
    return std::nullopt; // unterminated
}

std::optional<ArchiveFolder> IMAPMailboxParser::folder(std::string_view line)
{
    auto parts = flagsAndRest(line);
    if (!parts)
        return std::nullopt;
    auto delimiter = nextToken(parts->rest);
    if (!delimiter)
        return std::nullopt;
    auto name = nextToken(parts->rest);
    if (!name || name->empty())
        return std::nullopt;

    ArchiveFolder folder;
    folder.path = std::move(*name);
    // A NIL delimiter leaves the folder's default delimiter in place.
    if (lowerCased(*delimiter) != "nil")
        folder.delimiter = std::move(*delimiter);
    for (std::string_view flag : parts->flags)
        if (lowerCased(flag) == "\\noselect")
            folder.selectable = false;
    return folder;
}

bool IMAPMailboxParser::hasFlag(std::string_view flag, std::string_view line)
{
    auto parts = flagsAndRest(line);
    if (!parts)
        return false;
    std::string wanted = lowerCased(flag);
    for (std::string_view candidate : parts->flags)
        if (lowerCased(candidate) == wanted)
            return true;
    return false;
}

std::vector<IMAPListEntry> IMAPMailboxParser::entries(const std::vector<std::string>& lines)
{
    std::vector<IMAPListEntry> result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!isListLine(lines[i]))
            continue;
        IMAPListEntry entry {lines[i], folder(lines[i])};
        // A literal name reaches folder as the atom "{11}", which literalLength recognises.
        auto length = entry.folder ? literalLength(entry.folder->path) : std::nullopt;
        bool markerEndsLine = length && lines[i].ends_with(entry.folder->path);
        if (markerEndsLine && i + 1 < lines.size()) {
            const std::string& next = lines[++i];
            // With "{11}" and a next line of "INBOX/Staff", the path becomes those 11 bytes. A
            // longer next line is cut to that length, while a shorter one or a zero count drops
            // the folder. A marker on the last line keeps "{11}" as the path.
            if (next.size() >= *length && *length > 0)
                entry.folder->path = next.substr(0, *length);
            else
                entry.folder.reset(); // the name held a line break; it cannot be used
        }
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace velmora
