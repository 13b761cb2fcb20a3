#pragma once

#include "model/ArchiveFolder.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One "* LIST" line of a reply with the folder it describes, if any.
struct IMAPListEntry {
    std::string line;
    std::optional<ArchiveFolder> folder;
};

// Reads LIST reply lines. Purely textual: no decoding of modified UTF-7, no
// sorting, no de-duplication; paths stay exactly as the server sent them.
struct IMAPMailboxParser {
    IMAPMailboxParser() = delete;

    // The folder of one LIST line ("* LIST (flags) delimiter name"); absent
    // for any other line or a line that does not parse.
    static std::optional<ArchiveFolder> folder(std::string_view line);

    // Reads one atom or quoted string (unescaped) from the front of text,
    // consuming it; absent at the end of text or for an unterminated quote.
    static std::optional<std::string> nextToken(std::string_view& text);

    // Whether a LIST line carries the flag (compared case-insensitively).
    static bool hasFlag(std::string_view flag, std::string_view line);

    // Every LIST line of a reply in order, with its folder. A name the server
    // sent as a literal ("{11}" ending the line, the name on the next line)
    // is taken from that next line, which is then not read as a reply line.
    static std::vector<IMAPListEntry> entries(const std::vector<std::string>& lines);
};

} // namespace velmora
