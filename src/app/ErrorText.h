#pragma once

#include <exception>
#include <string>

namespace velmora {

// The user-facing description of any caught error: a velmora::Error's fixed
// text, otherwise the exception's own message.
std::string errorDescription(const std::exception_ptr& error);
// True when the server refused the account's credentials, or the provider
// its saved OAuth sign-in.
bool isAuthenticationFailure(const std::exception_ptr& error);
// True when only signing in with the OAuth provider again can help.
bool isSignInAgain(const std::exception_ptr& error);

} // namespace velmora
