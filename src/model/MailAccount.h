#pragma once

#include "model/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    // Which folders a sync walks: those matching an include pattern (every
    // folder when there is none) and no exclude pattern. A pattern is a
    // folder's path or shown name, "*" and "?" as wildcards, any case.
    std::vector<std::string> includeFolders;
    std::vector<std::string> excludeFolders;
    // At most this many bytes of mail downloaded per day (the local day);
    // none: no limit of the account's own.
    std::optional<std::int64_t> dailyDownloadLimit {};

    // The name if it has visible text, else the address, else "Unnamed account".
    std::string displayName() const;

    bool operator==(const MailAccount&) const = default;
};

nlohmann::json toJSON(const MailAccount& account);
// Every key is required but the folder patterns and the daily limit (none in
// settings written by earlier versions); throws JSONDecodingError.
MailAccount mailAccountFromJSON(const nlohmann::json& value);

} // namespace velmora
