/*
 * Builds the IMAP client's errors and their user-facing text. The factories that take a server
 * reply pass it through limitOf, so a rejection or failed sign-in becomes throttled when the line
 * says the account is limited. description calls limitOf again on the stored line to choose the
 * throttled wording. limitOf tests upper-cased substrings in a fixed order, so a line carrying
 * several markers is classed by the first one matched.
 */
#include "imap/IMAPConnectionError.h"

#include "imap/IMAPCommandText.h"

namespace velmora {

IMAPConnectionError::IMAPConnectionError(Kind kind, std::string detail, std::int64_t byteCount)
    : kind_(kind)
    , detail_(std::move(detail))
    , byteCount_(byteCount)
{
}

IMAPConnectionError IMAPConnectionError::serverRejected(std::string line)
{
    // For example, "A1 NO [LIMIT] too many" becomes throttled and keeps the whole line as its
    // detail.
    return {limitOf(line) == Limit::none ? Kind::serverRejected : Kind::throttled, std::move(line)};
}
IMAPConnectionError IMAPConnectionError::authenticationFailed(std::string line)
{
    // A sign-in refused for the account's limits is no wrong password.
    return {limitOf(line) == Limit::none ? Kind::authenticationFailed : Kind::throttled, std::move(line)};
}
IMAPConnectionError IMAPConnectionError::throttled(std::string line) { return {Kind::throttled, std::move(line)}; }

IMAPConnectionError::Limit IMAPConnectionError::limitOf(std::string_view line)
{
    const std::string upper = upperCased(line);
    auto has = [&](std::string_view text) { return upper.find(text) != std::string::npos; };
    // Gmail's bandwidth text is tested first, so it wins over any bracketed code on the same line.
    if (has("EXCEEDED COMMAND OR BANDWIDTH LIMITS") || has("BANDWIDTH LIMIT"))
        return Limit::dailyDownload;
    if (has("[LIMIT]") || has("[THROTTLED]"))
        return Limit::rate;
    if (has("[UNAVAILABLE]"))
        return Limit::unavailable;
    if (has("[INUSE]"))
        return Limit::inUse;
    return Limit::none;
}
// Errors that have no server line carry an empty detail; only messageTooLarge sets byteCount.
IMAPConnectionError IMAPConnectionError::messageTooLarge(std::int64_t byteCount) { return {Kind::messageTooLarge, {}, byteCount}; }
IMAPConnectionError IMAPConnectionError::invalidServer() { return {Kind::invalidServer, {}}; }
IMAPConnectionError IMAPConnectionError::timeout() { return {Kind::timeout, {}}; }
IMAPConnectionError IMAPConnectionError::connectionClosed() { return {Kind::connectionClosed, {}}; }
IMAPConnectionError IMAPConnectionError::unsafeArgument(std::string what) { return {Kind::unsafeArgument, std::move(what)}; }

std::string IMAPConnectionError::description() const
{
    switch (kind_) {
    case Kind::serverRejected:
        return "The IMAP server rejected the connection: " + detail_;
    case Kind::authenticationFailed:
        return "IMAP login failed: " + detail_;
    case Kind::messageTooLarge:
        return "Message is too large to archive safely (" + std::to_string(byteCount_) + " bytes).";
    case Kind::invalidServer:
        return "The IMAP server address is invalid.";
    case Kind::timeout:
        return "The IMAP server did not respond in time.";
    case Kind::connectionClosed:
        return "The IMAP connection closed unexpectedly.";
    case Kind::unsafeArgument:
        return "The " + detail_ + " contains a line break or NUL character and cannot be sent to the IMAP server.";
    case Kind::throttled:
        // Rate limits share the general text below with unmarked lines, such as one passed
        // straight to throttled().
        switch (limitOf(detail_)) {
        case Limit::dailyDownload:
            return "Gmail limits how much mail can be downloaded per day";
        case Limit::unavailable:
            return "The IMAP server is unavailable for now: " + detail_;
        case Limit::inUse:
            return "Another program is using the mailbox: " + detail_;
        case Limit::rate:
        case Limit::none:
            break;
        }
        return "The IMAP server limits how much this account may download: " + detail_;
    }
    // Reached only for a Kind value outside the listed enumerators.
    return {};
}

} // namespace velmora
