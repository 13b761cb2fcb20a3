/*
 * Converts MailAccount and its OAuthSettings to and from JSON, and picks the name an account is
 * shown under. Writing leaves out empty folder lists, an unset daily limit, absent OAuth settings
 * and empty OAuth fields. Reading treats each of those keys as optional and throws
 * JSONDecodingError when a required key is missing or has the wrong type.
 */
#include "model/MailAccount.h"

#include "model/JSONDecoding.h"
#include "model/Text.h"

#include <nlohmann/json.hpp>

namespace velmora {

namespace {

// A missing key gives an empty list, but a key that is present must hold an array of strings, and
// null is not an array, so it throws.
std::vector<std::string> optionalStrings(const nlohmann::json& value, const char* key)
{
    std::vector<std::string> strings;
    if (!value.contains(key))
        return strings;
    const auto& array = value.at(key);
    if (!array.is_array())
        throw JSONDecodingError(std::string(key) + " is not a list");
    for (const auto& item : array) {
        if (!item.is_string())
            throw JSONDecodingError(std::string(key) + " holds something other than text");
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

nlohmann::json toJSON(const OAuthSettings& oauth)
{
    nlohmann::json value = {{"provider", oauth.provider}, {"clientID", oauth.clientID}};
    // Empty strings are left out, and oauthSettingsFromJSON reads a missing key back as an empty
    // string.
    auto optional = [&](const char* key, const std::string& text) {
        if (!text.empty())
            value[key] = text;
    };
    optional("clientSecret", oauth.clientSecret);
    optional("authorizationEndpoint", oauth.authorizationEndpoint);
    optional("tokenEndpoint", oauth.tokenEndpoint);
    optional("deviceEndpoint", oauth.deviceEndpoint);
    optional("scope", oauth.scope);
    return value;
}

OAuthSettings oauthSettingsFromJSON(const nlohmann::json& value)
{
    if (!value.is_object())
        throw JSONDecodingError("oauth is not an object");
    auto optional = [&](const char* key) {
        // clientID is always written but optional on reading. A key that is present, even as null,
        // must hold text or it throws.
        return value.contains(key) ? jsonio::string(value, key) : std::string();
    };
    return {jsonio::string(value, "provider"), optional("clientID"), optional("clientSecret"),
        optional("authorizationEndpoint"), optional("tokenEndpoint"), optional("deviceEndpoint"), optional("scope")};
}

} // namespace

std::string MailAccount::displayName() const
{
    if (!text::trimmed(name).empty())
        return name;
    if (!text::trimmed(emailAddress).empty())
        return emailAddress;
    return "Unnamed account";
}

nlohmann::json toJSON(const MailAccount& account)
{
    nlohmann::json value = {
        {"id", account.id.text()},
        {"name", account.name},
        {"emailAddress", account.emailAddress},
        {"server", account.server},
        {"port", account.port},
        {"usesSSL", account.usesSSL},
    };
    // Only when set, so an account that syncs every folder reads as before.
    if (!account.includeFolders.empty())
        value["includeFolders"] = account.includeFolders;
    if (!account.excludeFolders.empty())
        value["excludeFolders"] = account.excludeFolders;
    if (account.dailyDownloadLimit)
        value["dailyDownloadLimit"] = *account.dailyDownloadLimit;
    if (account.oauth)
        value["oauth"] = toJSON(*account.oauth);
    return value;
}

MailAccount mailAccountFromJSON(const nlohmann::json& value)
{
    MailAccount account;
    account.id = jsonio::uuid(value, "id");
    account.name = jsonio::string(value, "name");
    account.emailAddress = jsonio::string(value, "emailAddress");
    account.server = jsonio::string(value, "server");
    // jsonio::integer also accepts a whole float, so 993.0 reads as 993.
    account.port = jsonio::integer(value, "port");
    account.usesSSL = jsonio::boolean(value, "usesSSL");
    account.includeFolders = optionalStrings(value, "includeFolders");
    account.excludeFolders = optionalStrings(value, "excludeFolders");
    // A limit that is no positive number of bytes is no limit.
    if (auto limit = value.find("dailyDownloadLimit");
        limit != value.end() && limit->is_number_integer() && limit->get<std::int64_t>() > 0)
        account.dailyDownloadLimit = limit->get<std::int64_t>();
    // An oauth key that is present must be an object, so null throws rather than meaning no OAuth.
    if (value.contains("oauth"))
        account.oauth = oauthSettingsFromJSON(value.at("oauth"));
    return account;
}

} // namespace velmora
