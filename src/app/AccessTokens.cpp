/*
 * Holds OAuth tokens by e-mail address. keep writes a sign-in's refresh token to the keyring and
 * its access token to held_. accessToken returns the held token while it is fresh, and otherwise
 * renews through refresh_ using the keyring's refresh token. An empty keyring item marks a refused
 * refresh token: savedSignIn reports it as refused, and accessToken treats it like no token.
 * mutex_ guards held_ and is held across the renewal call, so renewals run one at a time.
 */
#include "app/AccessTokens.h"

#include "oauth/OAuthError.h"
#include "oauth/OAuthProvider.h"

namespace velmora {

std::string refreshTokenKey(const std::string& emailAddress)
{
    return "oauth2:" + emailAddress;
}

AccessTokens::AccessTokens(std::shared_ptr<CredentialStore> keyring, Refresh refresh)
    : keyring_(std::move(keyring))
    , refresh_(std::move(refresh))
{
}

void AccessTokens::keep(const MailAccount& account, const OAuthTokens& tokens)
{
    std::lock_guard lock(mutex_);
    // An empty refresh token leaves the keyring alone, so a sign-in that sends none keeps the one
    // saved before.
    if (!tokens.refreshToken.empty())
        keyring_->save(tokens.refreshToken, refreshTokenKey(account.emailAddress));
    held_[account.emailAddress] = {tokens.accessToken, tokens.expiresAt, account.oauth.value_or(OAuthSettings {})};
}

AccessTokens::SavedSignIn AccessTokens::savedSignIn(const MailAccount& account) const
{
    auto token = keyring_->read(refreshTokenKey(account.emailAddress));
    // A missing item means none. An empty item is the mark accessToken writes when the provider
    // answers signInAgain.
    return !token ? SavedSignIn::none : token->empty() ? SavedSignIn::refused : SavedSignIn::saved;
}

std::string AccessTokens::accessToken(const MailAccount& account, bool renew, std::stop_token stop)
{
    const OAuthProvider provider = oauthProviderOf(account);
    std::lock_guard lock(mutex_);
    auto held = held_.find(account.emailAddress);
    // The held token is reused only for unchanged settings and an expiry more than the margin
    // away. For example, a token expiring at 10:30 is reused at 10:20 (10:25 is later) but renewed
    // at 10:26.
    if (!renew && held != held_.end() && held->second.settings == *account.oauth
        && held->second.expiresAt - renewalMargin > std::chrono::system_clock::now())
        return held->second.accessToken;
    const auto refreshToken = keyring_->read(refreshTokenKey(account.emailAddress));
    if (!refreshToken || refreshToken->empty())
        throw OAuthError(OAuthError::Kind::signInAgain,
            "Sign in again: no sign-in with " + oauthProviderName(provider.key) + " is saved for this account");
    OAuthTokens tokens;
    try {
        // The lock stays held here. A caller waiting on it then finds the new held token and
        // returns it without renewing, unless it asked to renew.
        tokens = refresh_(provider, *refreshToken, stop);
    } catch (const OAuthError& error) {
        if (error.kind() == OAuthError::Kind::signInAgain) {
            // Clears the held token and writes the refused mark. Later calls then throw
            // signInAgain without asking the provider, until keep saves a new refresh token.
            held_.erase(account.emailAddress);
            keyring_->save("", refreshTokenKey(account.emailAddress));
        }
        throw;
    }
    // Providers that rotate refresh tokens send a new one: the old one stops working.
    if (!tokens.refreshToken.empty() && tokens.refreshToken != *refreshToken)
        keyring_->save(tokens.refreshToken, refreshTokenKey(account.emailAddress));
    held_[account.emailAddress] = {tokens.accessToken, tokens.expiresAt, *account.oauth};
    return tokens.accessToken;
}

SignInCredential AccessTokens::credential(const MailAccount& account)
{
    const TokenMechanism mechanism = oauthProviderOf(account).mechanism;
    // The credential may outlive this call on a worker; it holds what it needs.
    return SignInCredential::accessToken(mechanism,
        [self = shared_from_this(), account](
            bool renew, std::stop_token stop) { return self->accessToken(account, renew, stop); });
}

} // namespace velmora
