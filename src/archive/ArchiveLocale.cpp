/*
 * Switches LC_CTYPE to C.UTF-8 and reports whether that succeeded.
 */
#include "archive/ArchiveLocale.h"

#include <clocale>

namespace velmora {

bool useUTF8CharacterType()
{
    return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

} // namespace velmora
