#pragma once

#include "oauth/HTTPClient.h"
#include "oauth/OAuthProvider.h"
#include "oauth/PKCE.h"

#include <chrono>
#include <stop_token>
#include <string>

// The provider's side of OAuth 2.0: the authorization request, the token
// endpoint's grants (RFC 6749, 7636) and the device flow (RFC 8628).
namespace velmora {

struct OAuthTokens {
    std::string accessToken;
    std::string refreshToken; // empty when the provider sent none (a refresh that keeps the old one)
    std::chrono::system_clock::time_point expiresAt;
};

struct DeviceAuthorization {
    std::string deviceCode;
    std::string userCode;
    std::string verificationURI;
    std::string verificationURIComplete; // may be empty
    std::chrono::seconds expiresIn {600};
    std::chrono::seconds interval {5};
};

// The address the browser opens: code flow with PKCE (S256) and the state.
std::string authorizationURL(const OAuthProvider& provider, const std::string& redirectURI, const PKCE& pkce,
    const std::string& state, const std::string& loginHint);

// The token endpoint's reply as tokens. An error reply throws OAuthError:
// invalid_grant is signInAgain when `refreshing` (the saved sign-in is
// gone), refused otherwise; a server error or a reply without a token is
// unreachable.
OAuthTokens tokensFromReply(const HTTPResponse& response, bool refreshing,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

OAuthTokens exchangeAuthorizationCode(const OAuthProvider& provider, const std::string& code,
    const std::string& verifier, const std::string& redirectURI, std::stop_token stop);
OAuthTokens refreshAccessToken(const OAuthProvider& provider, const std::string& refreshToken, std::stop_token stop);

// Throws OAuthError (notConfigured when the provider offers no device flow).
DeviceAuthorization requestDeviceAuthorization(const OAuthProvider& provider, std::stop_token stop);
// Polls the token endpoint at the provider's interval until the person has
// approved (tokens), declined (refused) or the code expired (timedOut).
OAuthTokens awaitDeviceApproval(
    const OAuthProvider& provider, const DeviceAuthorization& device, std::stop_token stop);

} // namespace velmora
