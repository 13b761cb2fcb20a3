/*
 * Builds the three kinds of import error and the message shown for each, with the stored detail
 * appended to one fixed sentence per kind.
 */
#include "archive/ArchiveTransferError.h"

namespace velmora {

ArchiveTransferError ArchiveTransferError::invalidPackage(std::string reason)
{
    return ArchiveTransferError(Kind::invalidPackage, std::move(reason));
}

ArchiveTransferError ArchiveTransferError::destinationNotEmpty(const platform::Path& folder)
{
    return ArchiveTransferError(Kind::destinationNotEmpty, folder.string());
}

ArchiveTransferError ArchiveTransferError::duplicateAccount(std::string emailAddress)
{
    return ArchiveTransferError(Kind::duplicateAccount, std::move(emailAddress));
}

std::string ArchiveTransferError::description() const
{
    switch (kind_) {
    case Kind::invalidPackage:
        return "This is not a valid Velmora archive: " + detail_;
    case Kind::destinationNotEmpty:
        return "The destination account folder is not empty: " + detail_;
    case Kind::duplicateAccount:
        // duplicateAccount falls through to the shared return below, which also answers for any
        // value outside the listed kinds.
        break;
    }
    return "An account for " + detail_ + " is already configured in Velmora.";
}

} // namespace velmora
