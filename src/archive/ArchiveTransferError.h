#pragma once

#include "platform/Error.h"
#include "platform/FileSystem.h"

#include <string>

namespace velmora {

// Why an archive package could not be imported.
class ArchiveTransferError : public Error {
public:
    enum class Kind {
        invalidPackage,      // payload: the reason
        destinationNotEmpty, // payload: the folder's path
        duplicateAccount,    // payload: the e-mail address
    };

    static ArchiveTransferError invalidPackage(std::string reason);
    static ArchiveTransferError destinationNotEmpty(const platform::Path& folder);
    static ArchiveTransferError duplicateAccount(std::string emailAddress);

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;

private:
    ArchiveTransferError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// The reasons an invalid package is refused with.
namespace packageRefusal {
inline constexpr const char* manifestUnsupported = "the manifest is missing or unsupported";
inline constexpr const char* indexMissing = "the archive index is missing";
inline constexpr const char* indexOrMessagesMissing = "the archive index or messages folder is missing";
inline constexpr const char* noFiles = "the package contains no files";
} // namespace packageRefusal

} // namespace velmora
