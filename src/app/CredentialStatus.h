#pragma once

#include <string>

namespace velmora {

enum class CredentialState { missing, saved };

// Whether the keyring holds the source account's password, and the text shown for it.
struct CredentialStatus {
    CredentialState state = CredentialState::missing;
    std::string text = "No saved password";

    static CredentialStatus saved() { return {CredentialState::saved, "Password saved in keyring"}; }
    static CredentialStatus missing() { return {}; }
    bool operator==(const CredentialStatus&) const = default;
};

} // namespace velmora
