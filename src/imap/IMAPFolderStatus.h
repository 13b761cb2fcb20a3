#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What STATUS tells of a folder without selecting it. Any item the server
// leaves out stays absent, and the folder is then walked as if it changed.
struct IMAPFolderStatus {
    std::optional<std::int64_t> uidValidity;
    std::optional<std::int64_t> uidNext;
    std::optional<std::int64_t> messages;

    bool operator==(const IMAPFolderStatus&) const = default;
};

// What SELECT tells of the folder it opened.
struct IMAPSelectedFolder {
    std::int64_t exists = 0;
    std::optional<std::int64_t> uidValidity;
    std::optional<std::int64_t> uidNext;

    bool operator==(const IMAPSelectedFolder&) const = default;
};

// Reads the reply lines of one "STATUS folder (UIDVALIDITY UIDNEXT MESSAGES)".
// The STATUS line of this folder among the lines of one or more STATUS
// replies (a server may answer pipelined commands interleaved). A line that
// names another folder is not taken, so a confused server costs a walk,
// never a wrong skip; whether the command succeeded is the caller's check.
IMAPFolderStatus parseFolderStatus(const std::vector<std::string>& lines, std::string_view folder);

// Reads the EXISTS count and the UIDVALIDITY and UIDNEXT response codes of a
// SELECT reply.
IMAPSelectedFolder parseSelectedFolder(const std::vector<std::string>& lines);

} // namespace velmora
