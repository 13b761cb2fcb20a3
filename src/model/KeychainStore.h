#pragma once

#include "model/CredentialStore.h"
#include "platform/Error.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace velmora {

// A credential-store failure with a non-zero status code.
class KeychainError : public Error {
public:
    // Distinct statuses for the ways the Secret Service can fail.
    static constexpr std::int32_t invalidData = 0;          // the stored value was not readable data
    static constexpr std::int32_t noSessionBus = 1;         // no D-Bus session bus to talk to
    static constexpr std::int32_t noProvider = 2;           // nothing provides the Secret Service
    static constexpr std::int32_t providerNotAnswering = 3; // the provider did not answer in time
    static constexpr std::int32_t keyringLocked = 4;        // the keyring holding the item is locked
    static constexpr std::int32_t serviceFailure = 5;       // any other Secret Service error

    explicit KeychainError(std::int32_t status, std::string detail = {})
        : status_(status)
        , detail_(std::move(detail))
    {
    }
    std::int32_t status() const { return status_; }
    // The Secret Service's own message, for diagnostics; never shown in place of the description.
    const std::string& detail() const { return detail_; }
    std::string description() const override
    {
        return "Keyring error (status " + std::to_string(status_) + ").";
    }

private:
    std::int32_t status_;
    std::string detail_;
};

// App passwords in the Secret Service (GNOME Keyring, KWallet) through
// libsecret: one item per address, attributes service and account. Never
// prompts: a locked keyring is reported, not unlocked.
class KeychainStore : public CredentialStore {
public:
    static constexpr const char* defaultService = "org.velmora.Velmora";

    explicit KeychainStore(std::string service = defaultService,
        std::chrono::milliseconds timeout = std::chrono::seconds(5));

    const std::string& service() const { return service_; }

    std::optional<std::string> read(const std::string& account) const override;
    void save(const std::string& password, const std::string& account) override;

private:
    std::string service_;
    std::chrono::milliseconds timeout_;
};

} // namespace velmora
