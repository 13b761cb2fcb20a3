#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace velmora {

// A plain-text diagnostic of what the server answered to LIST and SELECT and
// how each folder was read: velmora/imap-folders.txt in the application-data
// folder. Each folder discovery starts the file afresh; selections are
// appended until it reaches 2 MiB. One process-wide mutex serialises the
// writes, every write replaces the file atomically, and file errors are
// swallowed: the report never makes an operation fail.
struct IMAPFolderReport {
    IMAPFolderReport() = delete;

    static constexpr std::uintmax_t maximumSize = 2'097'152;

    static platform::Path url();
    static void recordDiscovery(const std::vector<std::string>& lines);
    static void recordSelection(const std::string& folder, const std::vector<std::string>& lines, bool succeeded);

    // The folder name as the report writes it: quoted, with backslash
    // escapes for quotes, backslashes and control characters.
    static std::string escapedName(const std::string& folder);
};

} // namespace velmora
