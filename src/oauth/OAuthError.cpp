/*
 * Cuts provider text to 200 bytes and replaces each unprintable byte with '?'.
 */
#include "oauth/OAuthError.h"

namespace velmora {

std::string providerText(std::string_view text)
{
    std::string shown;
    for (char c : text.substr(0, 200))
        shown += (c >= 0x20 && c < 0x7f) ? c : '?';
    return shown;
}

} // namespace velmora
