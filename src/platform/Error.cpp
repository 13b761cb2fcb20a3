/*
 * Implements the error types. what() stores description() in a member, so the returned pointer
 * stays valid until the next call. PlatformError adds the path, when there is one, in parentheses
 * after its message.
 */
#include "platform/Error.h"

#include <cstring>

namespace velmora {

const char* Error::what() const noexcept
{
    try {
        whatCache_ = description();
    } catch (...) {
        // A description that throws still leaves what() with fixed text to return.
        return "velmora error";
    }
    return whatCache_.c_str();
}

PlatformError::PlatformError(int code, std::string path)
    : code_(code)
    , message_(std::strerror(code))
    , path_(std::move(path))
{
}

PlatformError PlatformError::withMessage(std::string message, std::string path)
{
    PlatformError error;
    error.message_ = std::move(message);
    error.path_ = std::move(path);
    return error;
}

std::string PlatformError::description() const
{
    if (path_.empty())
        return message_;
    return message_ + " (" + path_ + ")";
}

} // namespace velmora
