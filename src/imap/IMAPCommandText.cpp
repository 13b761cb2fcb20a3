/*
 * Implements the text helpers shared by IMAP commands and reply parsing: quoting arguments,
 * splitting reply lines and reading numbers from them, detecting announced literals, and
 * formatting UID sets. They are functions over strings with no shared state. requireSendable, and
 * quoted through it, are the only ones that throw an IMAP error.
 */
#include "imap/IMAPCommandText.h"

#include "imap/IMAPConnectionError.h"

#include <algorithm>
#include <charconv>

namespace velmora {

void requireSendable(std::string_view value, std::string_view what)
{
    // The three-character view keeps the NUL, which a plain C-string literal would end at.
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw IMAPConnectionError::unsafeArgument(std::string(what));
}

std::string quoted(std::string_view value, std::string_view what)
{
    requireSendable(value, what);
    std::string result = "\"";
    for (char character : value) {
        if (character == '\\' || character == '"')
            result += '\\';
        result += character;
    }
    result += '"';
    return result;
}

bool commandSucceeded(const std::vector<std::string>& lines)
{
    // The tagged line comes last, so "A5 OK done" succeeds and "A5 NO failed" does not.
    return !lines.empty() && lines.back().find(" OK") != std::string::npos;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> result;
    // For example, "* 2  EXISTS" gives "*", "2" and "EXISTS"; the empty piece between the two
    // spaces is dropped.
    while (!line.empty()) {
        std::size_t space = line.find(' ');
        std::string_view word = line.substr(0, space);
        if (!word.empty())
            result.push_back(word);
        if (space == std::string_view::npos)
            break;
        line.remove_prefix(space + 1);
    }
    return result;
}

std::optional<std::int64_t> parseDecimal(std::string_view word)
{
    // The digit check rejects a leading '-', which from_chars would accept for a signed type.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // from_chars reports out of range for values above the int64 maximum, such as
    // 9223372036854775808, and these become absent.
    if (error != std::errc() || end != word.data() + word.size())
        return std::nullopt;
    return value;
}

std::string upperCased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : static_cast<char>(c); });
    return result;
}

std::string lowerCased(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
    return result;
}

// The number after the first word `key` of a FETCH line, split at spaces and parentheses.
std::optional<std::int64_t> fetchItemNumber(std::string_view line, std::string_view key)
{
    bool afterKey = false;
    std::size_t start = 0;
    // Letting i reach the size treats the end of the line as a final separator, so the last word
    // is also examined.
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i < line.size() && line[i] != ' ' && line[i] != '(' && line[i] != ')')
            continue;
        std::string_view word = line.substr(start, i - start);
        start = i + 1;
        if (word.empty())
            continue;
        // The word right after the first match decides: "* 1 FETCH (UID 42 FLAGS ())" with key
        // "UID" gives 42, and a non-number there gives absent without searching further.
        if (afterKey)
            return parseDecimal(word);
        // Only the word is upper-cased, so callers must pass key in upper case.
        afterKey = upperCased(word) == key;
    }
    return std::nullopt;
}

std::optional<std::int64_t> announcedLiteral(std::string_view line)
{
    if (!line.ends_with('}'))
        return std::nullopt;
    std::size_t open = line.rfind('{');
    if (open == std::string_view::npos)
        return std::nullopt;
    // The text between the last '{' and the final '}': "* 1 FETCH (BODY[] {512}" gives "512".
    std::string_view text = line.substr(open + 1, line.size() - open - 2);
    if (auto size = parseDecimal(text))
        return size;
    // A sign or an overflowing run of digits gives malformedLiteral, for example "{-5}" or
    // "{99999999999999999999}". Text such as "{abc}" or "{}" gives absent.
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos)
        return malformedLiteral;
    return std::nullopt;
}

std::vector<std::int64_t> searchedUIDs(std::string_view line)
{
    std::vector<std::int64_t> uids;
    if (!line.starts_with("* SEARCH"))
        return uids;
    auto parts = words(line);
    // Index 2 skips "*" and "SEARCH". "* SEARCH 4 0 7" gives 4 and 7, because 0 is no UID.
    for (std::size_t i = 2; i < parts.size(); ++i)
        if (auto uid = parseDecimal(parts[i]); uid && *uid >= 1 && *uid <= maximumUID)
            uids.push_back(*uid);
    return uids;
}

std::string uidSet(const std::vector<std::int64_t>& uids)
{
    std::string set;
    for (std::int64_t uid : uids)
        set += (set.empty() ? "" : ",") + std::to_string(uid);
    return set;
}

} // namespace velmora
