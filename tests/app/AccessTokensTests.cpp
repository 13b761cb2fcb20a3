// OAuth accounts' tokens: kept, reused, renewed and given up on, and what a
// sync makes of a sign-in the provider no longer accepts.
#include "app/AccessTokens.h"
#include "app/AppModelFixture.h"
#include "imap/IMAPSession.h"
#include "oauth/OAuthError.h"

#include <gmock/gmock.h>

using namespace velmora;
using namespace std::chrono_literals;
using velmora::testing::AppModelTest;

namespace {

MailAccount oauthAccount()
{
    MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};
    account.oauth = OAuthSettings {"generic", "client", "", "https://id.example/auth", "https://id.example/token", "", ""};
    return account;
}

// A provider that counts its renewals and answers as told.
struct FakeProvider {
    int renewals = 0;
    std::chrono::seconds lifetime = 3600s;
    std::string rotatedTo;
    bool revoked = false;

    AccessTokens::Refresh refresh()
    {
        return [this](const OAuthProvider& provider, const std::string& refreshToken, std::stop_token) {
            EXPECT_EQ(provider.tokenEndpoint, "https://id.example/token");
            ++renewals;
            if (revoked)
                throw OAuthError(OAuthError::Kind::signInAgain, "Sign in again: revoked");
            return OAuthTokens {"access-" + std::to_string(renewals) + "-from-" + refreshToken, rotatedTo,
                std::chrono::system_clock::now() + lifetime};
        };
    }
};

TEST(AccessTokens, HeldWhileFreshRenewedNearExpiryOrWhenAskedAndRotatedTokensKept)
{
    auto keyring = std::make_shared<velmora::testing::MemoryCredentialStore>();
    FakeProvider provider;
    auto tokens = std::make_shared<AccessTokens>(keyring, provider.refresh());
    const MailAccount account = oauthAccount();

    EXPECT_EQ(tokens->savedSignIn(account), AccessTokens::SavedSignIn::none);
    EXPECT_THROW(tokens->accessToken(account, false, {}), OAuthError);
    tokens->keep(account, {"first", "refresh-1", std::chrono::system_clock::now() + 1h});
    EXPECT_EQ(keyring->passwords.at("oauth2:me@example.org"), "refresh-1");
    EXPECT_EQ(tokens->savedSignIn(account), AccessTokens::SavedSignIn::saved);
    EXPECT_EQ(tokens->accessToken(account, false, {}), "first");
    EXPECT_EQ(provider.renewals, 0);
    // The server refused it: renewed although it has not expired.
    EXPECT_EQ(tokens->accessToken(account, true, {}), "access-1-from-refresh-1");

    // One that ends within the margin is renewed before it is used; a
    // rotated refresh token replaces the old one in the keyring.
    provider.lifetime = 60s;
    provider.rotatedTo = "refresh-2";
    EXPECT_EQ(tokens->accessToken(account, true, {}), "access-2-from-refresh-1");
    EXPECT_EQ(tokens->accessToken(account, false, {}), "access-3-from-refresh-2");
    EXPECT_EQ(keyring->passwords.at("oauth2:me@example.org"), "refresh-2");

    // Another client's token is not this one's.
    provider.lifetime = 3600s;
    MailAccount otherClient = account;
    otherClient.oauth->clientID = "other";
    EXPECT_EQ(tokens->accessToken(otherClient, false, {}), "access-4-from-refresh-2");
    EXPECT_FALSE(keyring->passwords.contains("me@example.org")) << "no app password was written";
}

TEST(AccessTokens, ARevokedSignInIsMarkedSoNoLaterRunAsksAgain)
{
    auto keyring = std::make_shared<velmora::testing::MemoryCredentialStore>();
    FakeProvider provider;
    auto tokens = std::make_shared<AccessTokens>(keyring, provider.refresh());
    const MailAccount account = oauthAccount();
    keyring->passwords["oauth2:me@example.org"] = "refresh-1";
    provider.revoked = true;
    try {
        tokens->accessToken(account, false, {});
        ADD_FAILURE() << "no error";
    } catch (const OAuthError& error) {
        EXPECT_EQ(error.kind(), OAuthError::Kind::signInAgain);
    }
    EXPECT_EQ(tokens->savedSignIn(account), AccessTokens::SavedSignIn::refused);
    EXPECT_EQ(provider.renewals, 1);
}

class ProviderSignInTest : public AppModelTest {
protected:
    FakeProvider provider;

    std::shared_ptr<AppModel> startWithOAuthAccount(const std::string& refreshToken)
    {
        settings().saveAccount(oauthAccount(), SettingsStore::sourceKey);
        keychain->passwords["oauth2:me@example.org"] = refreshToken;
        accessTokens = std::make_shared<AccessTokens>(keychain, provider.refresh());
        return start();
    }
};

TEST_F(ProviderSignInTest, ASyncSignsInWithAFreshTokenAndARevokedSignInStopsWithoutRetries)
{
    auto model = startWithOAuthAccount("refresh-1");
    EXPECT_EQ(model->sourceCredentialStatus->text, "Signed in with your provider");
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ(server->scans, 1);
    ASSERT_TRUE(server->lastCredential && server->lastCredential->usesToken());
    EXPECT_TRUE(server->lastPassword.empty()) << "a token credential carries no password";

    // The token is asked for at sign-in, before the session is used: a
    // session that never connects is enough to see the refusal.
    provider.revoked = true;
    server->onScan = [&](const IMAPScanCallbacks&, bool, std::stop_token stop) {
        IMAPSession session("127.0.0.1", 1, stop);
        server->lastCredential->signIn(session, "me@example.org", "127.0.0.1", 1, stop);
    };
    model->startFullScan(true);
    scheduler.runUntilIdle();
    ASSERT_TRUE(model->lastOutcome->has_value());
    EXPECT_EQ((*model->lastOutcome)->kind, OutcomeKind::failed);
    EXPECT_TRUE((*model->lastOutcome)->authenticationRejected);
    EXPECT_THAT((*model->lastOutcome)->text, ::testing::StartsWith("Sign in again"));
    EXPECT_FALSE(model->hasPendingRetry());
    EXPECT_EQ(*model->sourceCredentialStatus, CredentialStatus::expired("your provider"));
    EXPECT_EQ(provider.renewals, 1);

    // The next sync is refused at once: the provider is not asked again.
    model->startFullScan(true);
    scheduler.runUntilIdle();
    EXPECT_EQ((*model->lastOutcome)->kind, OutcomeKind::refused);
    EXPECT_EQ((*model->lastOutcome)->text, "Sign in again with your provider");
    EXPECT_EQ(provider.renewals, 1);
    EXPECT_EQ(server->scans, 2);
}

} // namespace
