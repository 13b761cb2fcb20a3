#pragma once

#include <string>
#include <string_view>

// Signing in with an OAuth 2.0 access token instead of a password: the SASL
// mechanisms XOAUTH2 (Gmail, Microsoft 365) and OAUTHBEARER (RFC 7628).
namespace velmora {

enum class TokenMechanism { xoauth2, oauthBearer };

// "XOAUTH2" or "OAUTHBEARER".
std::string_view mechanismName(TokenMechanism mechanism);

// The client's first message of the mechanism, base64-encoded, for the user
// and token (and, for OAUTHBEARER, the server's host and port).
std::string tokenInitialResponse(TokenMechanism mechanism, std::string_view user, std::string_view token,
    std::string_view host, int port);

// What a server's error challenge (a base64 JSON status, RFC 7628 section
// 3.2.2) says, as a sentence; a challenge that is not such JSON gives a
// general one.
std::string tokenRefusalText(std::string_view challenge);

} // namespace velmora
