#pragma once

#include "model/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace velmora {

// One configured IMAP account.
struct MailAccount {
    UUID id;
    std::string name;
    std::string emailAddress;
    std::string server;
    std::int64_t port = 993;
    // Stored and shown; every connection uses implicit TLS whatever its value.
    bool usesSSL = true;

    // The name if it has visible text, else the address, else "Unnamed account".
    std::string displayName() const;

    bool operator==(const MailAccount&) const = default;
};

nlohmann::json toJSON(const MailAccount& account);
// Every key is required; throws JSONDecodingError.
MailAccount mailAccountFromJSON(const nlohmann::json& value);

} // namespace velmora
