#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The small textual rules shared by every mailbox operation.
namespace velmora {

// Throws IMAPConnectionError::unsafeArgument naming `what` when the value
// holds CR, LF or NUL: such a value would end or corrupt the command line,
// so it is never sent.
void requireSendable(std::string_view value, std::string_view what);

// An IMAP quoted string: backslashes doubled, double quotes escaped, the
// whole in double quotes. The value is checked with requireSendable first.
std::string quoted(std::string_view value, std::string_view what);

// A command succeeded when its reply is not empty and the last (tagged) line
// contains " OK".
bool commandSucceeded(const std::vector<std::string>& lines);

// The line split at single spaces, empty pieces dropped.
std::vector<std::string_view> words(std::string_view line);

// An unsigned decimal number that fits 64 bits; anything else (a sign, a
// letter, an overflow) is absent.
std::optional<std::int64_t> parseDecimal(std::string_view word);

// The size a reply line announces for the literal that follows it: "{N}"
// at the line's very end. Absent when the line does not end so or the braces
// hold no number; malformedLiteral when they hold a sign or a number too
// large for 64 bits, which no client can follow.
constexpr std::int64_t malformedLiteral = -1;
std::optional<std::int64_t> announcedLiteral(std::string_view line);

// The largest UID IMAP allows (UIDs are non-zero 32-bit numbers).
constexpr std::int64_t maximumUID = 4'294'967'295;

// The UIDs of one "* SEARCH" reply line, in reply order, leaving out numbers
// no UID can have; none for any other line.
std::vector<std::int64_t> searchedUIDs(std::string_view line);

// A UID set for a command: the UIDs in decimal, joined by commas (no ranges).
std::string uidSet(const std::vector<std::int64_t>& uids);

// The number after the first word `key` (compared upper-cased) of a FETCH
// line split at spaces and parentheses: the UID after "UID", say.
std::optional<std::int64_t> fetchItemNumber(std::string_view line, std::string_view key);

std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);

} // namespace velmora
