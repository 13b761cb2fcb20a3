/*
 * Classifies a captured exception by rethrowing it inside a try and catching the types of
 * interest.
 */
#include "app/ErrorText.h"

#include "imap/IMAPConnectionError.h"
#include "oauth/OAuthError.h"
#include "platform/Error.h"

namespace velmora {

std::string errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Error& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// Covers both a server refusal of the credentials and an OAuth sign-in-again, whereas
// isSignInAgain accepts only the latter; any other exception gives false.
bool isAuthenticationFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const IMAPConnectionError& failure) {
        return failure.kind() == IMAPConnectionError::Kind::authenticationFailed;
    } catch (const OAuthError& failure) {
        return failure.kind() == OAuthError::Kind::signInAgain;
    } catch (...) {
        return false;
    }
}

bool isSignInAgain(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OAuthError& failure) {
        return failure.kind() == OAuthError::Kind::signInAgain;
    } catch (...) {
        return false;
    }
}

} // namespace velmora
