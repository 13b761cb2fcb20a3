#pragma once

#include "imap/IMAPTokenSignIn.h"
#include "model/MailAccount.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Everything signing in with one OAuth 2.0 provider needs: its endpoints, the
// scope that grants IMAP, the SASL mechanism its IMAP servers take, and the
// registered client.
struct OAuthProvider {
    std::string key;  // "google", "microsoft", "generic"
    std::string name; // "Google", shown in "Sign in with Google"
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string deviceEndpoint; // empty: the provider offers no device flow for mail
    std::string scope;
    std::string imapHost; // the preset's IMAP server; empty for a generic provider
    TokenMechanism mechanism = TokenMechanism::xoauth2;
    std::string clientID;
    std::string clientSecret;
};

// The keys of the presets and the generic provider, in the order shown.
const std::vector<std::string>& oauthProviderKeys();
// "Google", "Microsoft", "your provider".
std::string oauthProviderName(std::string_view key);

// The preset whose IMAP server this is ("google", "microsoft"), any case;
// "generic" for any other server.
std::string oauthProviderOfServer(std::string_view server);
// A preset's IMAP server ("imap.gmail.com"); empty for the generic provider.
std::string oauthIMAPHost(std::string_view key);

// The account's provider: the preset (or the generic provider) with the
// account's own client and endpoints over the package's defaults. Throws
// OAuthError (notConfigured) when the account does not sign in with OAuth,
// names no known provider, lacks a client id or an endpoint, or gives an
// endpoint that is not https (http only to this computer, for tests).
OAuthProvider oauthProviderOf(const MailAccount& account);

// Whether an endpoint may carry tokens: https, or http to 127.0.0.1, ::1 or localhost.
bool isAcceptableEndpoint(std::string_view url);

} // namespace velmora
