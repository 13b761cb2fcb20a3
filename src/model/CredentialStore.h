#pragma once

#include <optional>
#include <string>

namespace velmora {

// Where app passwords live, one per e-mail address. The keyring implements it;
// controller tests use an in-memory one.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Absent when none is stored; a store failure throws KeychainError.
    virtual std::optional<std::string> read(const std::string& account) const = 0;
    // Creates or replaces the password.
    virtual void save(const std::string& password, const std::string& account) = 0;
};

} // namespace velmora
