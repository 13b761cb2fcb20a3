#pragma once

#include <string>
#include <string_view>

namespace velmora {

// A mailbox name as a person reads it: IMAP's modified UTF-7 ("Re&AOc-us" is
// "Reçus") decoded. The stored path never changes; a name that is not valid
// modified UTF-7 is shown exactly as the server sent it.
std::string folderDisplayName(std::string_view path);

} // namespace velmora
