#pragma once

#include "platform/Error.h"

#include <string>
#include <string_view>

namespace velmora {

// Text a provider sent, fit to show the person: printable ASCII, at most 200 bytes.
std::string providerText(std::string_view text);

// Getting an OAuth 2.0 token failed. The description is a sentence for the
// person; it never holds a token, a code or a secret.
class OAuthError : public Error {
public:
    enum class Kind {
        // The provider no longer accepts the saved sign-in (revoked or
        // expired refresh token): only signing in again helps.
        signInAgain,
        // The person declined, or the provider refused the client or the request.
        refused,
        // No usable answer: the provider could not be reached or replied with
        // something that is not a token. Trying again later may help.
        unreachable,
        // The account lacks what signing in needs (a client id, endpoints).
        notConfigured,
        // Nobody finished the sign-in in the time given.
        timedOut,
    };

    OAuthError(Kind kind, std::string text)
        : kind_(kind)
        , text_(std::move(text))
    {
    }
    Kind kind() const { return kind_; }
    std::string description() const override { return text_; }

private:
    Kind kind_;
    std::string text_;
};

} // namespace velmora
