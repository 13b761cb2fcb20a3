// What reaches a sign-in from outside: the request a browser (or anything
// else on this computer) sends to the loopback redirect, the token and device
// endpoints' replies, and a server's error challenge. The first byte picks
// which; the rest is the bytes.
#include "imap/IMAPTokenSignIn.h"
#include "oauth/FormEncoding.h"
#include "oauth/LoopbackRedirect.h"
#include "oauth/OAuthError.h"
#include "oauth/TokenEndpoint.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 4) {
    case 0: {
        const RedirectOutcome outcome = readRedirect(bytes, "state");
        if (outcome.kind == RedirectOutcome::Kind::code && outcome.value.empty())
            std::abort(); // a code is never empty
        break;
    }
    case 1:
        try {
            const OAuthTokens tokens = tokensFromReply({200 + data[1] % 4 * 100, std::string(bytes)}, data[1] & 1);
            if (tokens.accessToken.empty())
                std::abort();
        } catch (const OAuthError&) {
        }
        break;
    case 2:
        if (auto fields = form::decoded(bytes))
            for (const auto& [name, value] : *fields)
                if (form::decoded(form::encoded({{name, value}})) != form::Fields {{name, value}})
                    std::abort(); // encoding and decoding round-trip
        break;
    case 3:
        (void)tokenRefusalText(bytes);
        break;
    }
    return 0;
}
