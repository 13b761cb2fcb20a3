#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One message a server folder holds: its UID and RFC822.SIZE (-1 when the
// server left the size out).
struct ServerMessage {
    std::int64_t uid = 0;
    std::int64_t size = -1;

    bool operator==(const ServerMessage&) const = default;
};

// What a server folder holds, as a verification reads it: every message,
// ascending by UID, under the folder's UIDVALIDITY; or why the folder could
// not be read.
struct IMAPFolderContents {
    std::string path;
    std::optional<std::int64_t> uidValidity {};
    std::vector<ServerMessage> messages {};
    std::optional<std::string> error {};

    bool operator==(const IMAPFolderContents&) const = default;
};

} // namespace velmora
