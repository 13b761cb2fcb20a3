#include "imap/SignInCredential.h"

#include "imap/IMAPConnectionError.h"
#include "imap/IMAPSession.h"

namespace velmora {

SignInCredential SignInCredential::appPassword(std::string password)
{
    SignInCredential credential;
    credential.password_ = std::move(password);
    return credential;
}

SignInCredential SignInCredential::accessToken(TokenMechanism mechanism, TokenSource source)
{
    SignInCredential credential;
    credential.mechanism_ = mechanism;
    credential.source_ = std::move(source);
    return credential;
}

void SignInCredential::signIn(
    IMAPSession& session, const std::string& user, std::string_view host, int port, std::stop_token stop) const
{
    if (!source_)
        return session.login(user, password_);
    try {
        return session.signInWithToken(user, source_(false, stop), mechanism_, host, port);
    } catch (const IMAPConnectionError& error) {
        if (error.kind() != IMAPConnectionError::Kind::authenticationFailed)
            throw;
        // A token can be revoked or expire early; the provider is asked once
        // for a new one. A server that offers no token sign-in at all is not
        // helped by a new token.
        if (!session.offers("AUTH=" + std::string(mechanismName(mechanism_))))
            throw;
        const std::string renewed = source_(true, stop);
        if (!session.usable())
            throw;
        session.signInWithToken(user, renewed, mechanism_, host, port);
    }
}

} // namespace velmora
