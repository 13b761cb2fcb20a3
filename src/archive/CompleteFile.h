#pragma once

#include "model/ArchivedMessage.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

#include <optional>
#include <string>

namespace velmora {

// A stored message counts as archived only when its file is a regular file with
// at least one byte (an empty .eml is what an interrupted foreign copy leaves),
// reached below the archive's root without following a link.
inline bool isCompleteMessageFile(const platform::Path& root, const platform::Path& path)
{
    auto size = platform::fileSizeBelow(root, path);
    return size && *size > 0;
}

// A stored file's bytes, read below the root; absent when it cannot be read.
inline std::optional<std::string> readStoredFile(const platform::Path& root, const platform::Path& path)
{
    try {
        return platform::readFileBelow(root, path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A message's file, or absent when it has none or it cannot be read.
inline std::optional<std::string> readStoredFile(const platform::Path& root, const ArchivedMessage& message)
{
    return message.emlPath ? readStoredFile(root, *message.emlPath) : std::nullopt;
}

} // namespace velmora
