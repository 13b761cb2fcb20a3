#pragma once

#include "imap/SignInCredential.h"
#include "model/CredentialStore.h"
#include "model/MailAccount.h"
#include "oauth/TokenEndpoint.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace velmora {

// The keyring item of an account's refresh token: the same item scheme as
// app passwords, under its own name so neither replaces the other.
std::string refreshTokenKey(const std::string& emailAddress);

// The OAuth accounts' tokens: each refresh token in the keyring only, access
// tokens in memory only, renewed before they expire. Safe to use from the
// workers of several tasks at once; one renewal at a time. Made with
// std::make_shared: the credentials it hands out keep it alive.
class AccessTokens : public std::enable_shared_from_this<AccessTokens> {
public:
    // How a renewal reaches the provider; tests give their own.
    using Refresh = std::function<OAuthTokens(const OAuthProvider&, const std::string& refreshToken, std::stop_token)>;
    // A token with less than this left is renewed before a sign-in.
    static constexpr std::chrono::minutes renewalMargin {5};

    explicit AccessTokens(std::shared_ptr<CredentialStore> keyring, Refresh refresh = refreshAccessToken);

    // Keeps a sign-in's tokens: the refresh token into the keyring, the access token here.
    void keep(const MailAccount& account, const OAuthTokens& tokens);
    // What the keyring holds for the account: nothing, a refresh token, or
    // the mark of one the provider refused (so no later run asks it again
    // before the person signs in again).
    enum class SavedSignIn { none, saved, refused };
    SavedSignIn savedSignIn(const MailAccount& account) const;
    // A current access token: the one held while it has more than the
    // margin left (unless `renew`), else a new one from the refresh token.
    // Throws OAuthError (signInAgain when there is no refresh token or the
    // provider refuses it), KeychainError or CancellationError.
    std::string accessToken(const MailAccount& account, bool renew, std::stop_token stop);
    // The credential a session of this OAuth account signs in with; throws
    // OAuthError (notConfigured) for an account that signs in otherwise.
    SignInCredential credential(const MailAccount& account);

private:
    struct Held {
        std::string accessToken;
        std::chrono::system_clock::time_point expiresAt;
        OAuthSettings settings; // a token is only good for the provider and client it came from
    };

    std::shared_ptr<CredentialStore> keyring_;
    Refresh refresh_;
    mutable std::mutex mutex_;
    std::map<std::string, Held> held_; // by e-mail address
};

} // namespace velmora
