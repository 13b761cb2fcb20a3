/*
 * Builds the PKCE pair and the request state from OpenSSL random bytes, all encoded as unpadded
 * base64url. makePKCE encodes 32 random bytes as the verifier, then hashes that text with SHA-256
 * to get the challenge. randomState encodes 16 random bytes.
 */
#include "oauth/PKCE.h"

#include "content/TransferDecoding.h"
#include "platform/Error.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>

namespace velmora {

namespace {

std::string randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // When RAND_bytes fails, this throws PlatformError with EIO instead of returning bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
        throw PlatformError(EIO);
    return bytes;
}

} // namespace

std::string base64URL(std::string_view bytes)
{
    std::string text = content::encodedBase64(bytes);
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    // Example: 32 bytes encode to 44 characters ending in one '=', which leaves 43. 16 bytes give
    // 24 characters with two '=', which leaves 22.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::string pkceChallenge(std::string_view verifier)
{
    // The challenge hashes the verifier's text, not the raw random bytes it was made from.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64URL(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

PKCE makePKCE()
{
    std::string verifier = base64URL(randomBytes(32));
    std::string challenge = pkceChallenge(verifier);
    return {std::move(verifier), std::move(challenge)};
}

std::string randomState()
{
    return base64URL(randomBytes(16));
}

} // namespace velmora
