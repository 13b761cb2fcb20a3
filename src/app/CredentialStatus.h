#pragma once

#include <string>

namespace velmora {

// signInAgain: an OAuth account whose saved sign-in the provider no longer accepts.
enum class CredentialState { missing, saved, signInAgain };

// Whether the keyring holds what the source account signs in with (its app
// password or its OAuth refresh token), and the text shown for it.
struct CredentialStatus {
    CredentialState state = CredentialState::missing;
    std::string text = "No saved password";

    static CredentialStatus saved() { return {CredentialState::saved, "Password saved in keyring"}; }
    static CredentialStatus missing() { return {}; }
    // "Google", "Microsoft", "your provider".
    static CredentialStatus signedIn(const std::string& provider)
    {
        return {CredentialState::saved, "Signed in with " + provider};
    }
    static CredentialStatus notSignedIn(const std::string& provider)
    {
        return {CredentialState::missing, "Not signed in with " + provider};
    }
    static CredentialStatus expired(const std::string& provider)
    {
        return {CredentialState::signInAgain, "Sign in again with " + provider};
    }
    bool operator==(const CredentialStatus&) const = default;
};

} // namespace velmora
