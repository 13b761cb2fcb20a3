/*
 * Turns each ArchiveMoveError kind into the sentence shown to the user; only destinationNotEmpty
 * includes its stored path.
 */
#include "app/ArchiveMoveError.h"

namespace velmora {

std::string ArchiveMoveError::description() const
{
    switch (kind_) {
    case Kind::destinationNotEmpty:
        return "The destination folder is not empty: " + path_;
    case Kind::destinationIsCurrent:
        return "The selected destination is already the active archive.";
    case Kind::verificationFailed:
        return "The copied archive did not match the original during verification.";
    case Kind::destinationInsideArchive:
        return "The selected destination is inside the active archive.";
    }
    // Reached only for a kind outside the enumeration, giving an empty text.
    return {};
}

} // namespace velmora
