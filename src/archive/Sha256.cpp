/*
 * Computes a SHA-256 digest with OpenSSL's one-shot EVP_Digest and throws PlatformError when
 * OpenSSL reports failure.
 */
#include "archive/Sha256.h"

#include "platform/Error.h"

#include <openssl/evp.h>

namespace velmora {

Sha256Digest sha256(std::string_view bytes)
{
    Sha256Digest digest {};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw PlatformError::withMessage("SHA-256 digest failed");
    return digest;
}

} // namespace velmora
