/*
 * Sign-in for the source account. signInCredential returns an OAuth credential or a saved app
 * password, or a message saying why none is available. signInWithProvider runs a browser or
 * device-code OAuth flow on a background task. Its prompts are posted to showProviderSignInPrompt
 * and its result to finishProviderSignIn, which stores the tokens and reports success,
 * cancellation or failure. providerSignIn_ holds the handle that cancelProviderSignIn cancels, and
 * the scheduler's shutdown token is forwarded to it. isSigningInWithProvider blocks a second flow
 * and drops prompts from a finished one.
 */
#include "app/AppModel.h"

#include "app/ErrorText.h"
#include "app/RevealFolder.h"
#include "imap/Cancellation.h"
#include "oauth/OAuthError.h"
#include "oauth/OAuthProvider.h"

namespace velmora {

namespace {

std::string providerName(const MailAccount& account)
{
    // An account without OAuth settings passes an empty provider id.
    return oauthProviderName(account.oauth ? account.oauth->provider : "");
}

} // namespace

std::variant<SignInCredential, std::string> AppModel::signInCredential(const MailAccount& account) const
{
    if (account.oauth) {
        try {
            // Called only to validate the provider. An OAuthError becomes the returned message.
            oauthProviderOf(account);
        } catch (const OAuthError& error) {
            return error.description();
        }
        // Every saved sign-in state except saved returns a message. saved falls through to
        // fetching the credential.
        switch (services_.accessTokens->savedSignIn(account)) {
        case AccessTokens::SavedSignIn::none:
            return "Sign in with " + providerName(account) + " first";
        case AccessTokens::SavedSignIn::refused:
            return CredentialStatus::expired(providerName(account)).text;
        case AccessTokens::SavedSignIn::saved:
            break;
        }
        return services_.accessTokens->credential(account);
    }
    auto password = services_.keychain->read(account.emailAddress);
    // A missing password and an empty one give the same message.
    if (!password || password->empty())
        return std::string("Save the source app password first");
    return SignInCredential::appPassword(*password);
}

void AppModel::signInWithProvider(bool withCode)
{
    // Copied so the flow and its finish step work on the account as it was when sign-in began.
    const MailAccount account = *sourceAccount;
    auto refuse = [&](const std::string& text) {
        publishOutcome({Operation::providerSignIn, OutcomeKind::refused, text});
    };
    if (*isSigningInWithProvider)
        return refuse("A sign-in is already in progress");
    if (account.emailAddress.empty())
        return refuse("Enter a source email address first");
    OAuthProvider provider;
    try {
        provider = oauthProviderOf(account);
    } catch (const OAuthError& error) {
        return refuse(error.description());
    }
    isSigningInWithProvider.set(true);
    providerSignInPrompt.set(std::nullopt);
    lastActivity.set("Signing in with " + provider.name + "…");
    // A fresh stop source for each sign-in. The task captures this handle and passes its token to
    // the flow, and cancelProviderSignIn cancels the one stored here.
    providerSignIn_ = TaskHandle(std::stop_source());
    auto prompt = [weak = weak_from_this(), scheduler = services_.scheduler](const OAuthPrompt& asked) {
        scheduler->post([weak, asked] {
            if (auto self = weak.lock())
                self->showProviderSignInPrompt(asked);
        });
    };
    runInBackground(
        *services_.scheduler, TaskPriority::userInitiated,
        [provider, account, withCode, prompt, task = providerSignIn_](
            std::stop_token shutdown) -> std::variant<std::exception_ptr, OAuthTokens> {
            // While the task body runs, a shutdown of the scheduler's task also cancels the
            // sign-in.
            std::stop_callback forward(shutdown, [task] { task.cancel(); });
            try {
                return withCode ? signInWithDeviceCode(provider, prompt, task.token())
                                : signInWithBrowser(provider, account.emailAddress, prompt, task.token());
            } catch (...) {
                // The exception is kept whole so the finish step can tell a cancellation from
                // other errors.
                return std::current_exception();
            }
        },
        [weak = weak_from_this(), account](std::variant<std::exception_ptr, OAuthTokens> outcome) {
            if (auto self = weak.lock())
                self->finishProviderSignIn(account, std::move(outcome));
        });
}

void AppModel::cancelProviderSignIn()
{
    providerSignIn_.cancel();
}

void AppModel::showProviderSignInPrompt(const OAuthPrompt& prompt)
{
    // Prompts posted after the sign-in finished are dropped.
    if (!*isSigningInWithProvider)
        return;
    providerSignInPrompt.set(prompt);
    // The browser sign-in opens the address itself; the prompt keeps it for
    // a person whose browser did not come up.
    if (prompt.userCode.empty())
        services_.openWebAddress ? services_.openWebAddress(prompt.address) : openWebAddressWithXdgOpen(prompt.address);
}

void AppModel::finishProviderSignIn(const MailAccount& account, std::variant<std::exception_ptr, OAuthTokens> outcome)
{
    isSigningInWithProvider.set(false);
    providerSignInPrompt.set(std::nullopt);
    // Reset so a later cancelProviderSignIn has no finished flow to act on.
    providerSignIn_ = {};
    std::exception_ptr failure;
    if (auto* tokens = std::get_if<OAuthTokens>(&outcome)) {
        try {
            // If the tokens cannot be stored, this is reported like a failed sign-in.
            services_.accessTokens->keep(account, *tokens);
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        failure = std::get<std::exception_ptr>(outcome);
    }
    const std::string name = providerName(account);
    if (failure) {
        bool cancelled = false;
        try {
            // Rethrown only to test its type. A CancellationError is reported as cancelled, and
            // anything else as failed with its description.
            std::rethrow_exception(failure);
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (...) {
        }
        const std::string text = cancelled ? "Sign-in with " + name + " cancelled" : errorDescription(failure);
        lastActivity.set(text);
        return publishOutcome(
            {Operation::providerSignIn, cancelled ? OutcomeKind::cancelled : OutcomeKind::failed, text});
    }
    // The status changes only if the signed-in account is still the source account. Otherwise the
    // tokens are kept and the status is left alone.
    if (account.id == sourceAccount->id)
        sourceCredentialStatus.set(CredentialStatus::signedIn(name));
    lastActivity.set("Signed in with " + name);
    publishOutcome({Operation::providerSignIn, OutcomeKind::succeeded, *lastActivity});
}

void AppModel::noteSignInFailure(const std::exception_ptr& error)
{
    // Only OAuth accounts with an error that isSignInAgain accepts are marked expired.
    if (sourceAccount->oauth && isSignInAgain(error))
        sourceCredentialStatus.set(CredentialStatus::expired(providerName(*sourceAccount)));
}

} // namespace velmora
