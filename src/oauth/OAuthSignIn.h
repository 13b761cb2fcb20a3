#pragma once

#include "oauth/OAuthProvider.h"
#include "oauth/TokenEndpoint.h"

#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

// The two ways a person signs in: in the browser on this computer, or with a
// code on another device.
namespace velmora {

// What the person is asked to do: open an address (the browser sign-in), or
// enter a code at an address (the device sign-in).
struct OAuthPrompt {
    std::string address;
    std::string userCode; // empty for the browser sign-in
    bool operator==(const OAuthPrompt&) const = default;
};
using OAuthPromptHandler = std::function<void(const OAuthPrompt&)>;

// The authorization-code flow with PKCE and a loopback redirect (RFC 8252):
// `prompt` gets the address to open; the code that comes back on
// 127.0.0.1 is exchanged for tokens. Throws OAuthError or CancellationError.
OAuthTokens signInWithBrowser(const OAuthProvider& provider, const std::string& loginHint,
    const OAuthPromptHandler& prompt, std::stop_token stop, std::chrono::seconds timeout = std::chrono::minutes(10));

// The device flow (RFC 8628): `prompt` gets the code and the address where
// to enter it; returns once the person approved.
OAuthTokens signInWithDeviceCode(const OAuthProvider& provider, const OAuthPromptHandler& prompt, std::stop_token stop);

} // namespace velmora
