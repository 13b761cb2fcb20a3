#pragma once

#include "model/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// How an account signs in with OAuth 2.0 instead of an app password: the
// provider (a preset or one whose endpoints are given here) and the OAuth
// client the person or the package registered with it.
struct OAuthSettings {
    std::string provider; // "google", "microsoft" or "generic"
    std::string clientID;
    // Only where the provider asks one of installed apps (Google does); such
    // a secret is not confidential, so it lives in the settings.
    std::string clientSecret;
    // A generic provider's endpoints and scope; for a preset, when set, they
    // replace the preset's.
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string deviceEndpoint;
    std::string scope;

    bool operator==(const OAuthSettings&) const = default;
};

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
    // Set: the account signs in with OAuth 2.0 (its refresh token in the
    // keyring); none: with the app password in the keyring.
    std::optional<OAuthSettings> oauth {};

    // The name if it has visible text, else the address, else "Unnamed account".
    std::string displayName() const;

    bool operator==(const MailAccount&) const = default;
};

nlohmann::json toJSON(const MailAccount& account);
// Every key is required but the folder patterns, the daily limit and the
// OAuth settings (none in settings written by earlier versions); throws
// JSONDecodingError.
MailAccount mailAccountFromJSON(const nlohmann::json& value);

} // namespace velmora
