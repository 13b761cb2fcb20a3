#pragma once

#include <exception>
#include <string>

namespace velmora {

// Base of every error Velmora reports to a person. description() is the fixed
// user-facing text; front ends show it after their own prefix.
class Error : public std::exception {
public:
    ~Error() override = default;
    virtual std::string description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string whatCache_;
};

// A failure of the operating system: errno, the system's own message and, where
// useful, the path it concerned.
class PlatformError : public Error {
public:
    PlatformError(int code, std::string path = {});
    // A failure without an errno (a library error, say) carries its own message.
    static PlatformError withMessage(std::string message, std::string path = {});

    int code() const { return code_; }
    const std::string& path() const { return path_; }
    std::string description() const override;

private:
    PlatformError() = default;
    int code_ = 0;
    std::string message_;
    std::string path_;
};

} // namespace velmora
