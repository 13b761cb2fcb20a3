#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The error of the IMAP client. Transport failures (connect, TLS, send,
// receive) are PlatformError instead, carrying the system's or TLS library's
// own text.
class IMAPConnectionError : public Error {
public:
    enum class Kind {
        serverRejected,
        authenticationFailed,
        messageTooLarge,
        invalidServer,
        timeout,
        connectionClosed,
        // A command argument held CR, LF or NUL; nothing was sent. Retrying
        // cannot help, so it is a case of its own.
        unsafeArgument,
        // The server limits the account for now (RFC 5530 LIMIT, UNAVAILABLE,
        // INUSE; Gmail's bandwidth alert): asking again soon makes it worse.
        throttled,
    };

    // Why a server limits the account, from its reply line.
    enum class Limit {
        none,
        dailyDownload, // Gmail's "Account exceeded command or bandwidth limits"
        rate,          // [LIMIT], [THROTTLED]: too much, too fast
        unavailable,   // [UNAVAILABLE]: busy or down for now
        inUse,         // [INUSE]: another client holds the mailbox
    };
    static Limit limitOf(std::string_view line);

    // Both become throttled when the line says the server limits the account.
    static IMAPConnectionError serverRejected(std::string line);
    static IMAPConnectionError authenticationFailed(std::string line);
    static IMAPConnectionError messageTooLarge(std::int64_t byteCount);
    static IMAPConnectionError invalidServer();
    static IMAPConnectionError timeout();
    static IMAPConnectionError connectionClosed();
    static IMAPConnectionError unsafeArgument(std::string what);
    static IMAPConnectionError throttled(std::string line);

    Kind kind() const { return kind_; }
    // The server line, or what held the unsafe character.
    const std::string& detail() const { return detail_; }
    std::int64_t byteCount() const { return byteCount_; }
    std::string description() const override;

    bool operator==(const IMAPConnectionError& other) const
    {
        return kind_ == other.kind_ && detail_ == other.detail_ && byteCount_ == other.byteCount_;
    }

private:
    IMAPConnectionError(Kind kind, std::string detail, std::int64_t byteCount = 0);

    Kind kind_;
    std::string detail_;
    std::int64_t byteCount_ = 0;
};

} // namespace velmora
