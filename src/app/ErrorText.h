#pragma once

#include <exception>
#include <string>

namespace velmora {

// The user-facing description of any caught error: a velmora::Error's fixed
// text, otherwise the exception's own message.
std::string errorDescription(const std::exception_ptr& error);
// True when the server refused the account's credentials.
bool isAuthenticationFailure(const std::exception_ptr& error);

} // namespace velmora
