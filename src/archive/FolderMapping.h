#pragma once

#include "platform/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace velmora {

// The directory of an IMAP folder below `messages/`. The folder path is split
// at "/" and each piece becomes one directory. A piece that is safe as it
// stands keeps its name; any other piece (empty, ".", "..", hidden, holding
// "\", ":" or control characters, over-long, or looking like a mapped name)
// has those characters replaced by "_" and gets "~" and eight hex digits of
// its own SHA-256 appended. Safe names never end that way, so two different
// server folders never share a directory, and no piece leads out of
// `messages/`.
// Pieces named in `reserved` are mapped as unsafe ones are (a Maildir's
// "cur", "new" and "tmp" may not name a subfolder).
platform::Path folderDirectory(const platform::Path& messagesRoot, std::string_view folder,
    std::initializer_list<std::string_view> reserved = {});

// Where a folder's messages of an earlier UIDVALIDITY generation are kept,
// inside the folder's own directory: "uidvalidity-<n>~00000000". It ends like
// a mapped name, so no safe piece is ever named so, and its stem holds no "_"
// and no leading ".", so no mapped piece is either: no server folder can
// share it.
platform::Path earlierGenerationDirectory(const platform::Path& folderDirectory, std::int64_t uidValidity);

} // namespace velmora
