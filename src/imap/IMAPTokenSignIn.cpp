/*
 * Builds the client's first SASL message for XOAUTH2 or OAUTHBEARER, turns a server's error
 * challenge into a sentence, and runs the AUTHENTICATE exchange on a session. The greeting is read
 * once and its capabilities are stored, so later attempts on the same connection reuse them. With
 * SASL-IR the response goes with the command; otherwise it follows the server's "+" continuation.
 * The reply is then read up to the tagged line, and an error challenge met on the way is answered
 * so that the server sends its tagged refusal.
 */
#include "imap/IMAPTokenSignIn.h"

#include "content/TransferDecoding.h"
#include "imap/IMAPCommandText.h"
#include "imap/IMAPConnectionError.h"
#include "imap/IMAPSession.h"
#include "model/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace velmora {

namespace {

// RFC 7628's saslname: "," and "=" are escaped.
std::string saslName(std::string_view user)
{
    // "a,b=c" becomes "a=2Cb=3Dc".
    std::string name;
    for (char c : user)
        name += c == ',' ? std::string("=2C") : c == '=' ? std::string("=3D") : std::string(1, c);
    return name;
}

// The mechanisms' fields are separated by ^A: a user or token holding one (or
// a line break) would change the message, so it is never sent.
void requireField(std::string_view value, std::string_view what)
{
    requireSendable(value, what);
    if (value.find('\x01') != std::string_view::npos)
        throw IMAPConnectionError::unsafeArgument(std::string(what));
}

} // namespace

std::string_view mechanismName(TokenMechanism mechanism)
{
    // Any mechanism other than xoauth2 is named OAUTHBEARER.
    return mechanism == TokenMechanism::xoauth2 ? "XOAUTH2" : "OAUTHBEARER";
}

std::string tokenInitialResponse(TokenMechanism mechanism, std::string_view user, std::string_view token,
    std::string_view host, int port)
{
    requireField(user, "user name");
    requireField(token, "access token");
    // XOAUTH2 carries no host or port, so the host is checked only for OAUTHBEARER.
    if (mechanism == TokenMechanism::xoauth2)
        return content::encodedBase64("user=" + std::string(user) + "\x01" "auth=Bearer " + std::string(token) + "\x01\x01");
    requireField(host, "server name");
    // A GS2 header "n,a=<user>," then ^A-separated host, port and auth fields, closed by ^A^A.
    return content::encodedBase64("n,a=" + saslName(user) + ",\x01" "host=" + std::string(host) + "\x01" "port="
        + std::to_string(port) + "\x01" "auth=Bearer " + std::string(token) + "\x01\x01");
}

std::string tokenRefusalText(std::string_view challenge)
{
    const std::string general = "The server refused the access token";
    auto decoded = content::decodeStrictBase64(text::trimmed(std::string(challenge)));
    // A challenge that is not strict base64 gives the general sentence.
    if (!decoded)
        return general;
    // Parsing with exceptions turned off yields a discarded value on bad JSON, which fails the
    // object check below.
    const auto value = nlohmann::json::parse(*decoded, nullptr, false);
    if (!value.is_object() || !value.contains("status") || !value["status"].is_string())
        return general;
    const std::string status = value["status"];
    // A "401" status is treated like invalid_token.
    if (status == "invalid_token" || status == "401")
        return general + ": it is invalid, expired or revoked";
    if (status == "insufficient_scope")
        return general + ": it does not grant access to mail";
    // Any other status is shown trimmed and cut to 40 characters.
    return general + " (status " + text::trimmed(status).substr(0, 40) + ")";
}

void IMAPSession::signInWithToken(const std::string& user, const std::string& token, TokenMechanism mechanism,
    std::string_view host, int port)
{
    // Built first, so a user, token or host that cannot be sent throws before the greeting is
    // read.
    const std::string response = tokenInitialResponse(mechanism, user, token, host, port);
    // Only the first call reads the greeting; a retry with another token reuses greeting_ and the
    // stored capabilities.
    if (greeting_ == Greeting::unread) {
        std::string greeting;
        greeting_ = readSignInGreeting(greeting) ? Greeting::read : Greeting::preauthenticated;
        if (greeting_ == Greeting::read)
            signInCapabilities_ = capabilitiesAfter(greeting);
    }
    // A PREAUTH greeting means signed in already: nothing is sent.
    if (greeting_ == Greeting::preauthenticated)
        return;
    const std::string mechanismText(mechanismName(mechanism));
    if (!offers("AUTH=" + mechanismText))
        throw IMAPConnectionError::authenticationFailed("The server does not offer " + mechanismText + " sign-in");
    const std::string tag = transport_.makeTag();
    // With SASL-IR the first message goes with the command: one round trip.
    if (offers("SASL-IR")) {
        transport_.send(tag + " AUTHENTICATE " + mechanismText + " " + response + "\r\n");
    } else {
        transport_.send(tag + " AUTHENTICATE " + mechanismText + "\r\n");
        transport_.awaitReply();
        const std::string line = transport_.readLine();
        // Without SASL-IR the server must answer with a "+" continuation; a tagged line here is a
        // refusal before the token is sent.
        if (line.starts_with(tag + " "))
            throw IMAPConnectionError::authenticationFailed(line);
        if (!line.starts_with("+"))
            throw IMAPConnectionError::serverRejected("Unexpected reply to AUTHENTICATE: " + line);
        transport_.send(response + "\r\n");
    }
    transport_.awaitReply();
    std::string refusal;
    // Untagged lines are ignored; only the tagged line ends the loop, with an error challenge
    // possibly before it.
    for (;;) {
        const std::string line = transport_.readLine();
        if (line.starts_with(tag + " ")) {
            // The line begins with the tag and a space, so " OK" found at the tag's length means
            // "<tag> OK"; for tag "A0003" it is found at 5.
            if (line.find(" OK") == tag.size())
                return;
            // The decoded challenge, when there was one, goes first with the tagged line in
            // brackets.
            throw IMAPConnectionError::authenticationFailed(refusal.empty() ? line : refusal + " (" + line + ")");
        }
        if (line.starts_with("+")) {
            // An error challenge: read, then answered with the empty
            // response (XOAUTH2) or ^A (OAUTHBEARER), after which the server
            // sends its tagged NO.
            refusal = tokenRefusalText(std::string_view(line).substr(1));
            transport_.send(mechanism == TokenMechanism::xoauth2 ? "\r\n" : "AQ==\r\n");
            transport_.awaitReply();
        }
    }
}

bool IMAPSession::offers(std::string_view capability) const
{
    // Empty before a token sign-in has read the greeting, so every capability is then reported as
    // not offered.
    return std::find(signInCapabilities_.begin(), signInCapabilities_.end(), capability) != signInCapabilities_.end();
}

} // namespace velmora
