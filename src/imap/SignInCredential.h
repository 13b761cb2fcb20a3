#pragma once

#include "imap/IMAPTokenSignIn.h"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

class IMAPSession;

// What a session signs in with: the account's app password (LOGIN), or an
// OAuth 2.0 access token (AUTHENTICATE). Tokens come from a source asked at
// sign-in time, so a reconnect late in a long sync gets a current one.
class SignInCredential {
public:
    // Returns an access token; `renew` asks for a new one even when the one
    // held has not expired (the server refused it). Throws what getting one
    // throws (the provider's refusal, an unreachable provider, cancellation).
    using TokenSource = std::function<std::string(bool renew, std::stop_token stop)>;

    static SignInCredential appPassword(std::string password);
    static SignInCredential accessToken(TokenMechanism mechanism, TokenSource source);

    bool usesToken() const { return static_cast<bool>(source_); }
    // The app password; empty for a token credential.
    const std::string& password() const { return password_; }

    // Reads the greeting and signs in as `user`. A refused access token is
    // renewed once and offered again on the same connection (or, when the
    // server closed it, kept for the next one); a second refusal fails.
    void signIn(IMAPSession& session, const std::string& user, std::string_view host, int port,
        std::stop_token stop = {}) const;

private:
    std::string password_;
    TokenMechanism mechanism_ = TokenMechanism::xoauth2;
    TokenSource source_;
};

} // namespace velmora
