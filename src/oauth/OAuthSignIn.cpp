/*
 * Runs the two sign-in flows end to end on top of the token-endpoint calls, and throws refused
 * when either ends without a refresh token. The browser flow starts the loopback listener first,
 * so that its redirect URI can go into the prompt's address. It then waits for the code and
 * exchanges it using the same verifier and redirect URI.
 */
#include "oauth/OAuthSignIn.h"

#include "oauth/LoopbackRedirect.h"
#include "oauth/OAuthError.h"

namespace velmora {

namespace {

// A sign-in that gives no refresh token would have to be repeated every hour.
OAuthTokens requireRefreshToken(OAuthTokens tokens, const OAuthProvider& provider)
{
    if (tokens.refreshToken.empty())
        throw OAuthError(OAuthError::Kind::refused,
            oauthProviderName(provider.key) + " gave no refresh token; check the scope asks for offline access");
    return tokens;
}

} // namespace

OAuthTokens signInWithBrowser(const OAuthProvider& provider, const std::string& loginHint,
    const OAuthPromptHandler& prompt, std::stop_token stop, std::chrono::seconds timeout)
{
    LoopbackRedirect redirect;
    const PKCE pkce = makePKCE();
    const std::string state = randomState();
    prompt({authorizationURL(provider, redirect.redirectURI(), pkce, state, loginHint), ""});
    // Blocks until a request carrying this state arrives, the timeout passes, or stop is
    // requested.
    const std::string code = redirect.awaitCode(state, timeout, stop);
    return requireRefreshToken(
        exchangeAuthorizationCode(provider, code, pkce.verifier, redirect.redirectURI(), stop), provider);
}

OAuthTokens signInWithDeviceCode(const OAuthProvider& provider, const OAuthPromptHandler& prompt, std::stop_token stop)
{
    const DeviceAuthorization device = requestDeviceAuthorization(provider, stop);
    // The person gets the user code and the verification address before polling starts.
    prompt({device.verificationURI, device.userCode});
    return requireRefreshToken(awaitDeviceApproval(provider, device, stop), provider);
}

} // namespace velmora
