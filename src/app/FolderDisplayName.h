#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A mailbox name as a person reads it: IMAP's modified UTF-7 ("Re&AOc-us" is
// "Reçus") decoded. The stored path never changes; a name that is not valid
// modified UTF-7 is shown exactly as the server sent it.
std::string folderDisplayName(std::string_view path);

// The folder among `folders` (stored paths) that a person means by `typed`:
// its path or the name it is shown by.
std::optional<std::string> folderNamed(const std::vector<std::string>& folders, std::string_view typed);

} // namespace velmora
