// The provider's side of a sign-in: PKCE, the redirect's request, the token
// endpoint's replies and the account's provider settings. The flows against a
// real provider are in tests/cli/oauth-against-dovecot.sh.
#include "oauth/LoopbackRedirect.h"
#include "oauth/OAuthError.h"
#include "oauth/OAuthProvider.h"
#include "oauth/TokenEndpoint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

namespace {

// Runs the work and returns the kind of the OAuthError it throws; other exception types pass
// through. If the work returns normally, the test is marked failed and unreachable is returned, so
// the test fails even where unreachable was the expected kind.
OAuthError::Kind kindOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const OAuthError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no OAuthError";
    return OAuthError::Kind::unreachable;
}

// Every case gets the same fixed account, so cases differ only in the OAuth settings passed in.
MailAccount accountWith(OAuthSettings settings)
{
    MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};
    account.oauth = std::move(settings);
    return account;
}

// Sends one request to the redirect address and returns the reply's status line.
std::string request(int port, const std::string& head)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection returns a marker instead of throwing, so the caller's status-line
    // comparison fails with a readable value.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "no connection";
    }
    (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
    // The buffer is zeroed and recv asks for one byte less than its size. A single recv is enough
    // because only the first line of the reply is kept.
    char buffer[256] = {};
    const ssize_t count = ::recv(fd, buffer, sizeof buffer - 1, 0);
    ::close(fd);
    // A failed or empty recv gives an empty reply. Without a CR LF, find returns npos and substr
    // keeps the whole reply; "HTTP/1.1 200 OK\r\n..." becomes "HTTP/1.1 200 OK".
    std::string reply(buffer, count > 0 ? static_cast<std::size_t>(count) : 0);
    return reply.substr(0, reply.find("\r\n"));
}

// Checks that the challenge matches the published vector, that each makePKCE call gives a fresh
// 43-character verifier with its own challenge, that states differ, and that the authorization URL
// carries percent-encoded parameters.
TEST(OAuthPKCE, ChallengeIsTheRFCsAndEachRequestHasItsOwn)
{
    // RFC 7636, appendix B.
    EXPECT_EQ(pkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const PKCE a = makePKCE(), b = makePKCE();
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.challenge, pkceChallenge(a.verifier));
    EXPECT_NE(randomState(), randomState());

    OAuthProvider provider = oauthProviderOf(accountWith({"google", "id.apps", "s", "", "", "", ""}));
    // The state "st ate" must come out as st%20ate, with the space as %20, as the loop below
    // expects.
    const std::string url = authorizationURL(provider, "http://127.0.0.1:5000/", a, "st ate", "me@example.org");
    EXPECT_THAT(url, ::testing::StartsWith("https://accounts.google.com/o/oauth2/v2/auth?response_type=code&"));
    for (const std::string& part : std::vector<std::string> {"client_id=id.apps", "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2F",
             "scope=https%3A%2F%2Fmail.google.com%2F", "state=st%20ate", "code_challenge=" + a.challenge,
             std::string("code_challenge_method=S256"), std::string("login_hint=me%40example.org"),
             std::string("access_type=offline")})
        EXPECT_THAT(url, HasSubstr(part));
    // The URL must carry the challenge and never the verifier.
    EXPECT_THAT(url, ::testing::Not(HasSubstr(a.verifier)));
}

TEST(OAuthRedirect, OnlyTheRequestWithTheStateEndsTheWait)
{
    using Kind = RedirectOutcome::Kind;
    struct Case {
        std::string head;
        Kind kind;
        std::string value;
    };
    // The state is matched after decoding, so "s1+x" and "s1%20x" both equal "s1 x", and the code
    // is decoded too ("4%2F0Ab" gives "4/0Ab"). Parameter order doesn't matter. A wrong or missing
    // state, another path, POST, a bad escape, a missing code or non-HTTP bytes are all unrelated.
    // An error with the right state is Kind::error; a newline in its description shows as '?'.
    const std::vector<Case> cases = {
        {"GET /?code=4%2F0Ab&state=s1+x HTTP/1.1\r\nHost: x\r\n\r\n", Kind::code, "4/0Ab"},
        {"GET /?state=s1%20x&code=c HTTP/1.1\r\n\r\n", Kind::code, "c"},
        {"GET /?code=c&state=other HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"GET /?code=c HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"GET /other?code=c&state=s1+x HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"POST /?code=c&state=s1+x HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"GET /?code=%zz&state=s1+x HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"GET /?state=s1+x HTTP/1.1\r\n\r\n", Kind::unrelated, ""},
        {"\x16\x03\x01 binary", Kind::unrelated, ""},
        {"GET /?error=access_denied&state=s1+x HTTP/1.1\r\n\r\n", Kind::error, "The sign-in was declined at the provider"},
        {"GET /?error=server_error&error_description=Try%0Alater&state=s1+x HTTP/1.1\r\n\r\n", Kind::error,
            "The provider refused the sign-in (server_error): Try?later"},
    };
    for (const auto& c : cases) {
        const RedirectOutcome outcome = readRedirect(c.head, "s1 x");
        EXPECT_EQ(outcome.kind, c.kind) << c.head;
        EXPECT_EQ(outcome.value, c.value) << c.head;
    }

    // Over a real socket: a stray request is answered and forgotten.
    LoopbackRedirect redirect;
    EXPECT_THAT(redirect.redirectURI(), ::testing::MatchesRegex("http://127\\.0\\.0\\.1:[0-9]+/"));
    const int port = std::stoi(redirect.redirectURI().substr(17));
    std::string stray, right;
    // The stray request goes first. awaitCode must answer it with 404 and keep waiting until the
    // request with state s1 arrives.
    std::jthread browser([&] {
        stray = request(port, "GET /?code=evil&state=guess HTTP/1.1\r\n\r\n");
        right = request(port, "GET /?code=good&state=s1 HTTP/1.1\r\n\r\n");
    });
    EXPECT_EQ(redirect.awaitCode("s1", 10s, {}), "good");
    browser.join();
    EXPECT_EQ(stray, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(right, "HTTP/1.1 200 OK");
    // A fresh redirect that gets no request must throw timedOut once its 1 s wait runs out.
    EXPECT_EQ(kindOf([&] { LoopbackRedirect().awaitCode("s1", 1s, {}); }), OAuthError::Kind::timedOut);
}

TEST(OAuthTokenReply, TokensAndEachKindOfRefusal)
{
    const auto now = std::chrono::system_clock::now();
    const OAuthTokens tokens = tokensFromReply(
        {200, R"({"access_token":"at","token_type":"Bearer","expires_in":3599,"refresh_token":"rt"})"}, false, now);
    EXPECT_EQ(tokens.accessToken, "at");
    EXPECT_EQ(tokens.refreshToken, "rt");
    // An expires_in of 3599 puts expiresAt 3599 s after the given time. The next line shows that a
    // reply without expires_in falls back to 3600 s.
    EXPECT_EQ(tokens.expiresAt, now + 3599s);
    EXPECT_EQ(tokensFromReply({200, R"({"access_token":"at"})"}, true, now).expiresAt, now + 3600s);

    using Kind = OAuthError::Kind;
    struct Case {
        HTTPResponse response;
        bool refreshing;
        Kind kind;
    };
    // The same invalid_grant gives signInAgain while refreshing but refused on a first exchange.
    // invalid_client is refused even while refreshing. A non-JSON error page, a 200 without
    // access_token, or a body that isn't JSON counts as unreachable.
    const std::vector<Case> cases = {
        {{400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"}, true,
            Kind::signInAgain},
        {{400, R"({"error":"invalid_grant"})"}, false, Kind::refused},
        {{401, R"({"error":"invalid_client"})"}, true, Kind::refused},
        {{400, R"({"error":"access_denied"})"}, false, Kind::refused},
        {{503, "<html>down</html>"}, true, Kind::unreachable},
        {{200, R"({"token_type":"Bearer"})"}, true, Kind::unreachable},
        {{200, "not json"}, true, Kind::unreachable},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kindOf([&] { tokensFromReply(c.response, c.refreshing); }), c.kind) << c.response.body;
    try {
        tokensFromReply({400, R"({"error":"invalid_grant","error_description":"Token expired"})"}, true);
    } catch (const OAuthError& error) {
        // The description is a fixed sign-in-again prefix followed by the provider's
        // error_description.
        EXPECT_EQ(error.description(), "Sign in again: the provider no longer accepts the saved sign-in: Token expired");
    }
}

TEST(OAuthProviderSettings, PresetsClientsAndEndpoints)
{
    const OAuthProvider microsoft = oauthProviderOf(accountWith({"microsoft", "app-id", "", "", "", "", ""}));
    EXPECT_EQ(microsoft.imapHost, "outlook.office365.com");
    EXPECT_THAT(microsoft.scope, HasSubstr("IMAP.AccessAsUser.All"));
    EXPECT_FALSE(microsoft.deviceEndpoint.empty());
    EXPECT_EQ(microsoft.mechanism, TokenMechanism::xoauth2);
    EXPECT_TRUE(oauthProviderOf(accountWith({"google", "id", "", "", "", "", ""})).deviceEndpoint.empty());
    const OAuthProvider generic = oauthProviderOf(
        accountWith({"generic", "c", "", "http://127.0.0.1:8080/authorize", "http://localhost:8080/token", "", "imap"}));
    EXPECT_EQ(generic.mechanism, TokenMechanism::oauthBearer);
    EXPECT_EQ(generic.scope, "imap");

    using Kind = OAuthError::Kind;
    // Each of these settings must throw notConfigured: a missing client id, an unknown provider
    // name, a missing authorization endpoint, plain http to a non-loopback host, or a
    // redirect-like field with an ftp URL.
    const std::vector<OAuthSettings> refused = {
        {"google", "", "", "", "", "", ""},                                              // no client id
        {"yahoo", "c", "", "", "", "", ""},                                              // no such provider
        {"generic", "c", "", "", "https://id.example/token", "", ""},                    // no authorization endpoint
        {"generic", "c", "", "http://id.example/auth", "https://id.example/token", "", ""}, // http to another host
        {"generic", "c", "", "https://id.example/auth", "https://id.example/token", "ftp://x/", ""},
    };
    for (const auto& settings : refused)
        EXPECT_EQ(kindOf([&] { oauthProviderOf(accountWith(settings)); }), Kind::notConfigured) << settings.provider;
    // An account with no OAuth settings at all is also notConfigured.
    MailAccount passwordAccount = accountWith({});
    passwordAccount.oauth.reset();
    EXPECT_EQ(kindOf([&] { oauthProviderOf(passwordAccount); }), Kind::notConfigured);
    // An endpoint containing CR LF is rejected, while http to the IPv6 loopback with a port is
    // accepted.
    EXPECT_FALSE(isAcceptableEndpoint("https://id.example/token\r\nHost: evil"));
    EXPECT_TRUE(isAcceptableEndpoint("http://[::1]:99/token"));
}

} // namespace
