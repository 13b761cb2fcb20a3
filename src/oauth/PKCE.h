#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Proof Key for Code Exchange (RFC 7636): the verifier stays here, the
// challenge goes with the authorization request.
struct PKCE {
    std::string verifier;  // 43 unreserved characters from 32 random bytes
    std::string challenge; // base64url(SHA-256(verifier)), method S256
};

PKCE makePKCE();
std::string pkceChallenge(std::string_view verifier);
// 16 random bytes, base64url: the request's state, checked on the redirect.
std::string randomState();
// base64url without padding (RFC 4648 section 5).
std::string base64URL(std::string_view bytes);

} // namespace velmora
