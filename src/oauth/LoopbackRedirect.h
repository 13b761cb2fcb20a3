#pragma once

#include "platform/FileDescriptor.h"

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

namespace velmora {

// What one request to the redirect address said.
struct RedirectOutcome {
    enum class Kind {
        code,      // the authorization code, for this request's state
        error,     // the provider's refusal, for this request's state: value is a sentence
        unrelated, // another path, another state, or not a request at all: ignored
    };
    Kind kind = Kind::unrelated;
    std::string value;
};

// Reads a request's head ("GET /?code=…&state=… HTTP/1.1 …").
RedirectOutcome readRedirect(std::string_view requestHead, std::string_view expectedState);

// The redirect of a browser sign-in (RFC 8252 section 7.3): a listening
// socket on 127.0.0.1 at a port the system picks, only for as long as the
// sign-in takes. Only a request carrying the expected state ends the wait;
// anything else gets an error page and is forgotten.
class LoopbackRedirect {
public:
    // Throws PlatformError when no port can be had.
    LoopbackRedirect();

    // "http://127.0.0.1:PORT/".
    const std::string& redirectURI() const { return uri_; }

    // The authorization code, once the browser comes back. Throws OAuthError
    // (refused when the provider or the person declined, timedOut) or
    // CancellationError.
    std::string awaitCode(std::string_view state, std::chrono::seconds timeout, std::stop_token stop);

private:
    platform::FileDescriptor socket_;
    std::string uri_;
};

} // namespace velmora
