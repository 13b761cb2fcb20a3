/*
 * Talks to a provider's token and device endpoints through form posts and turns their JSON replies
 * into tokens or OAuthErrors. Every grant adds the client through withClient, and every reply goes
 * through tokensFromReply, which accepts only HTTP 200 with an access token and no error; anything
 * else goes to throwReplyError. Reading a reply is lenient: a body that is not a JSON object reads
 * as an empty object, and a missing or mistyped field reads as an empty string or a fallback. The
 * device flow is requestDeviceAuthorization followed by awaitDeviceApproval, which waits between
 * polls with pause.
 */
#include "oauth/TokenEndpoint.h"

#include "imap/Cancellation.h"
#include "oauth/OAuthError.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <mutex>

namespace velmora {

namespace {

using Kind = OAuthError::Kind;

nlohmann::json replyObject(const HTTPResponse& response)
{
    // Parsing with exceptions off yields a discarded value for bad JSON, which is not an object,
    // so a garbled body reads like an empty reply.
    auto value = nlohmann::json::parse(response.body, nullptr, false);
    return value.is_object() ? value : nlohmann::json::object();
}

std::string stringField(const nlohmann::json& value, const char* key)
{
    auto found = value.find(key);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::int64_t secondsField(const nlohmann::json& value, const char* key, std::int64_t fallback)
{
    auto found = value.find(key);
    // Positive integers are taken, capped at ten years (315,360,000 seconds). Zero, negative
    // numbers and other types fall through to the text case or the fallback.
    if (found != value.end() && found->is_number_integer() && found->get<std::int64_t>() > 0)
        return std::min<std::int64_t>(found->get<std::int64_t>(), 10LL * 365 * 86400);
    // Some providers send numbers as text.
    if (found != value.end() && found->is_string()) {
        try {
            // stoll reads the leading digits, so "3600s" gives 3600. Text with no digits throws,
            // the throw is swallowed, and the fallback is used.
            const long long seconds = std::stoll(found->get<std::string>());
            if (seconds > 0)
                return std::min<std::int64_t>(seconds, 10LL * 365 * 86400);
        } catch (...) {
        }
    }
    return fallback;
}

// Chooses the error kind from the reply's error code. invalid_grant means the saved sign-in is
// gone when refreshing and a refused code otherwise. Any other code with a status below 500 is
// refused. A 5xx status, or a reply with no code at all, is unreachable. The provider's
// description is added only after providerText has made it printable.
[[noreturn]] void throwReplyError(const HTTPResponse& response, const std::string& error, bool refreshing)
{
    const std::string description = stringField(replyObject(response), "error_description");
    const std::string detail = description.empty() ? "" : ": " + providerText(description);
    if (error == "invalid_grant" && refreshing)
        throw OAuthError(Kind::signInAgain, "Sign in again: the provider no longer accepts the saved sign-in" + detail);
    if (error == "invalid_grant")
        throw OAuthError(Kind::refused, "The provider refused the sign-in code" + detail);
    if (error == "invalid_client" || error == "unauthorized_client")
        throw OAuthError(Kind::refused, "The provider refused the OAuth client id" + detail);
    if (error == "access_denied")
        throw OAuthError(Kind::refused, "The sign-in was declined at the provider" + detail);
    // Example: status 400 with "invalid_scope" becomes refused with "(invalid_scope)", while
    // status 503 with the same code falls through to unreachable.
    if (!error.empty() && response.status < 500)
        throw OAuthError(Kind::refused, "The provider refused the sign-in (" + providerText(error) + ")" + detail);
    throw OAuthError(Kind::unreachable,
        "The sign-in provider did not answer with a token (HTTP " + std::to_string(response.status) + ")");
}

form::Fields withClient(const OAuthProvider& provider, form::Fields fields)
{
    fields.emplace_back("client_id", provider.clientID);
    // client_secret is sent only when one is configured, so a client without a secret sends its id
    // alone.
    if (!provider.clientSecret.empty())
        fields.emplace_back("client_secret", provider.clientSecret);
    return fields;
}

// Waits, waking at once for a stop request.
void pause(std::chrono::seconds delay, std::stop_token stop)
{
    // Nothing notifies this local condition variable, and its predicate is never true. wait_for
    // therefore returns only when the delay runs out or a stop is requested, and throwIfCancelled
    // then reports a stop.
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, delay, [] { return false; });
    throwIfCancelled(stop);
}

} // namespace

std::string authorizationURL(const OAuthProvider& provider, const std::string& redirectURI, const PKCE& pkce,
    const std::string& state, const std::string& loginHint)
{
    form::Fields fields {{"response_type", "code"}, {"client_id", provider.clientID},
        {"redirect_uri", redirectURI}, {"scope", provider.scope}, {"state", state},
        {"code_challenge", pkce.challenge}, {"code_challenge_method", "S256"}};
    if (!loginHint.empty())
        fields.emplace_back("login_hint", loginHint);
    // Google hands out a refresh token only when asked for offline access.
    if (provider.key == "google") {
        fields.emplace_back("access_type", "offline");
        fields.emplace_back("prompt", "consent");
    }
    // An endpoint that already has a query string gets '&', so its own parameters stay intact.
    const char separator = provider.authorizationEndpoint.find('?') == std::string::npos ? '?' : '&';
    return provider.authorizationEndpoint + separator + form::encoded(fields);
}

OAuthTokens tokensFromReply(const HTTPResponse& response, bool refreshing, std::chrono::system_clock::time_point now)
{
    const nlohmann::json value = replyObject(response);
    const std::string error = stringField(value, "error");
    const std::string accessToken = stringField(value, "access_token");
    // A 200 that names an error or lacks an access token is handled like any other error reply.
    if (response.status != 200 || !error.empty() || accessToken.empty())
        throwReplyError(response, error, refreshing);
    // An hour when the provider does not say (RFC 6749 leaves it optional).
    return {accessToken, stringField(value, "refresh_token"),
        now + std::chrono::seconds(secondsField(value, "expires_in", 3600))};
}

OAuthTokens exchangeAuthorizationCode(const OAuthProvider& provider, const std::string& code,
    const std::string& verifier, const std::string& redirectURI, std::stop_token stop)
{
    const auto response = postForm(provider.tokenEndpoint,
        withClient(provider,
            {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectURI},
                {"code_verifier", verifier}}),
        stop);
    // refreshing is false here, so invalid_grant means the code itself was refused.
    return tokensFromReply(response, false);
}

OAuthTokens refreshAccessToken(const OAuthProvider& provider, const std::string& refreshToken, std::stop_token stop)
{
    const auto response = postForm(provider.tokenEndpoint,
        withClient(provider, {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}}), stop);
    // refreshing is true, so invalid_grant becomes signInAgain. A reply without refresh_token
    // leaves the returned refresh token empty.
    return tokensFromReply(response, true);
}

DeviceAuthorization requestDeviceAuthorization(const OAuthProvider& provider, std::stop_token stop)
{
    if (provider.deviceEndpoint.empty())
        throw OAuthError(Kind::notConfigured,
            oauthProviderName(provider.key) + " offers no sign-in with a code for mail; sign in with the browser");
    const auto response = postForm(provider.deviceEndpoint, withClient(provider, {{"scope", provider.scope}}), stop);
    const nlohmann::json value = replyObject(response);
    DeviceAuthorization device;
    device.deviceCode = stringField(value, "device_code");
    // The user code and the addresses are shown to the person, so each one goes through
    // providerText.
    device.userCode = providerText(stringField(value, "user_code"));
    // Google and older drafts say verification_url.
    device.verificationURI = stringField(value, "verification_uri");
    if (device.verificationURI.empty())
        device.verificationURI = stringField(value, "verification_url");
    device.verificationURI = providerText(device.verificationURI);
    device.verificationURIComplete = providerText(stringField(value, "verification_uri_complete"));
    device.expiresIn = std::chrono::seconds(secondsField(value, "expires_in", 600));
    // The wait between polls is capped at 60 seconds. When the reply omits them or gives unusable
    // values, the code lives 600 seconds and polls come every 5.
    device.interval = std::chrono::seconds(std::min<std::int64_t>(secondsField(value, "interval", 5), 60));
    // The fields are read before the status is checked, so an error reply's code can still reach
    // throwReplyError.
    if (response.status != 200 || device.deviceCode.empty() || device.userCode.empty()
        || device.verificationURI.empty())
        throwReplyError(response, stringField(value, "error"), false);
    return device;
}

OAuthTokens awaitDeviceApproval(const OAuthProvider& provider, const DeviceAuthorization& device, std::stop_token stop)
{
    // The code's lifetime is measured on the steady clock, so changes to the wall clock neither
    // stretch it nor cut it short.
    const auto deadline = std::chrono::steady_clock::now() + device.expiresIn;
    auto interval = device.interval;
    while (std::chrono::steady_clock::now() < deadline) {
        // Waiting comes before each poll, the first one included, which keeps polls at least an
        // interval apart.
        pause(interval, stop);
        const auto response = postForm(provider.tokenEndpoint,
            withClient(provider,
                {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", device.deviceCode}}),
            stop);
        const std::string error = stringField(replyObject(response), "error");
        if (error == "authorization_pending")
            continue;
        if (error == "slow_down") {
            // slow_down lengthens every later wait by 5 seconds, so 5 becomes 10, then 15.
            interval += std::chrono::seconds(5);
            continue;
        }
        // expired_token ends polling with the same timedOut error as running past the deadline.
        if (error == "expired_token")
            break;
        // Any other reply is final, whether it is a success or an error such as access_denied; it
        // is read as tokens or thrown.
        return tokensFromReply(response, false);
    }
    throw OAuthError(Kind::timedOut, "The code expired before the sign-in was finished; sign in again");
}

} // namespace velmora
