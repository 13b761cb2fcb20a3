/*
 * Works out which OAuth provider an account signs in with, and checks its settings. preset builds
 * the fixed Google, Microsoft and generic records. oauthProviderOf copies the record the account
 * names and lays each non-blank account setting over it. It then rejects a result that lacks a
 * client id or the authorization and token endpoints, or that carries an endpoint
 * isAcceptableEndpoint refuses. hostOf and the lowercasing loops serve that endpoint check and the
 * server-to-preset lookup in oauthProviderOfServer.
 */
#include "oauth/OAuthProvider.h"

#include "imap/IMAPConnection.h"
#include "oauth/OAuthError.h"
#include "model/Text.h"

namespace velmora {

namespace {

// A package may register its own clients and build them in; none is invented here.
#ifndef VELMORA_GOOGLE_CLIENT_ID
#define VELMORA_GOOGLE_CLIENT_ID ""
#endif
#ifndef VELMORA_GOOGLE_CLIENT_SECRET
#define VELMORA_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef VELMORA_MICROSOFT_CLIENT_ID
#define VELMORA_MICROSOFT_CLIENT_ID ""
#endif

// Returns nullopt for any key but the three handled here. Callers turn that into the key itself
// (oauthProviderName), an empty host (oauthIMAPHost) or a notConfigured error (oauthProviderOf).
std::optional<OAuthProvider> preset(std::string_view key)
{
    if (key == "google")
        // Google's device flow does not grant the mail scope: the browser sign-in only.
        return OAuthProvider {"google", "Google", "https://accounts.google.com/o/oauth2/v2/auth",
            "https://oauth2.googleapis.com/token", "", "https://mail.google.com/", "imap.gmail.com",
            TokenMechanism::xoauth2, VELMORA_GOOGLE_CLIENT_ID, VELMORA_GOOGLE_CLIENT_SECRET};
    if (key == "microsoft")
        return OAuthProvider {"microsoft", "Microsoft",
            "https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
            "https://login.microsoftonline.com/common/oauth2/v2.0/token",
            "https://login.microsoftonline.com/common/oauth2/v2.0/devicecode",
            "https://outlook.office.com/IMAP.AccessAsUser.All offline_access", "outlook.office365.com",
            TokenMechanism::xoauth2, VELMORA_MICROSOFT_CLIENT_ID, ""};
    // The generic record leaves its endpoints, scope and host empty, so oauthProviderOf accepts it
    // only once the account supplies both endpoints.
    if (key == "generic")
        // RFC 7628's mechanism: what a standards-following server offers.
        return OAuthProvider {"generic", "your provider", "", "", "", "", "", TokenMechanism::oauthBearer, "", ""};
    return std::nullopt;
}

std::string hostOf(std::string_view url)
{
    std::string_view rest = url.substr(url.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (rest.starts_with("["))
        return std::string(rest.substr(0, rest.find(']') + 1));
    return std::string(rest.substr(0, rest.find(':')));
}

// A blank or whitespace-only setting leaves the preset's value alone; otherwise the trimmed
// setting replaces it.
void useIfSet(std::string& field, const std::string& value)
{
    if (!text::trimmed(value).empty())
        field = text::trimmed(value);
}

} // namespace

const std::vector<std::string>& oauthProviderKeys()
{
    static const std::vector<std::string> keys {"google", "microsoft", "generic"};
    return keys;
}

std::string oauthProviderName(std::string_view key)
{
    auto provider = preset(key);
    return provider ? provider->name : std::string(key);
}

bool isAcceptableEndpoint(std::string_view url)
{
    // Whitespace or a line break anywhere rejects the address before its scheme is even looked at.
    if (url.find_first_of(" \r\n\t") != std::string_view::npos)
        return false;
    // Any https address passes as long as hostOf finds a nonempty host.
    if (url.starts_with("https://"))
        return hostOf(url).size() > 0;
    if (!url.starts_with("http://"))
        return false;
    // Plain http is allowed only to this computer. The host is lowercased so "LOCALHOST" matches,
    // but the IPv6 loopback must be written exactly as "[::1]".
    std::string host = hostOf(url);
    for (char& c : host)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return host == "127.0.0.1" || host == "[::1]" || host == "localhost";
}

std::string oauthProviderOfServer(std::string_view server)
{
    std::string name(server);
    for (char& c : name)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Gmail hosts are recognised by IMAPConnection's own test. Microsoft needs an exact match with
    // one of three names, and every other server falls to generic.
    if (IMAPConnection::isGmailHost(name))
        return "google";
    for (const char* host : {"outlook.office365.com", "outlook.office.com", "imap-mail.outlook.com"})
        if (name == host)
            return "microsoft";
    return "generic";
}

std::string oauthIMAPHost(std::string_view key)
{
    auto found = preset(key);
    return found ? found->imapHost : std::string();
}

OAuthProvider oauthProviderOf(const MailAccount& account)
{
    if (!account.oauth)
        throw OAuthError(OAuthError::Kind::notConfigured, "This account signs in with an app password");
    const OAuthSettings& settings = *account.oauth;
    auto found = preset(settings.provider);
    if (!found)
        throw OAuthError(OAuthError::Kind::notConfigured,
            "Unknown sign-in provider \"" + settings.provider + "\" (google, microsoft or generic)");
    // Works on a copy, so only the client and the endpoints can be overridden; key, name, imapHost
    // and mechanism always come from the preset.
    OAuthProvider provider = *found;
    useIfSet(provider.clientID, settings.clientID);
    useIfSet(provider.clientSecret, settings.clientSecret);
    useIfSet(provider.authorizationEndpoint, settings.authorizationEndpoint);
    useIfSet(provider.tokenEndpoint, settings.tokenEndpoint);
    useIfSet(provider.deviceEndpoint, settings.deviceEndpoint);
    useIfSet(provider.scope, settings.scope);
    // These checks run after the overrides, so an account may supply what its preset lacks.
    if (provider.clientID.empty())
        throw OAuthError(OAuthError::Kind::notConfigured,
            "Set the OAuth client id registered with " + provider.name + " first");
    if (provider.authorizationEndpoint.empty() || provider.tokenEndpoint.empty())
        throw OAuthError(OAuthError::Kind::notConfigured,
            "Set the provider's authorization and token endpoints first");
    // The device endpoint may stay empty when there is no device flow, so only nonempty endpoints
    // go through the https check.
    for (const std::string* endpoint :
        {&provider.authorizationEndpoint, &provider.tokenEndpoint, &provider.deviceEndpoint})
        if (!endpoint->empty() && !isAcceptableEndpoint(*endpoint))
            throw OAuthError(OAuthError::Kind::notConfigured,
                "A sign-in endpoint must be an https:// address: " + *endpoint);
    return provider;
}

} // namespace velmora
