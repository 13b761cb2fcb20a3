#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace velmora {

// A plain-text diagnostic of what the server answered to LIST and SELECT and
// how each folder was read. A session that is handed one records into it; its
// owner writes it once, at the end of the work (velmora/imap-folders.txt in
// the application-data folder by default). Each discovery starts the report
// afresh; selections are appended after a discovery until it reaches 2 MiB.
class IMAPFolderReport {
public:
    static constexpr std::size_t maximumSize = 2'097'152;

    static platform::Path url();

    void recordDiscovery(const std::vector<std::string>& lines);
    void recordSelection(const std::string& folder, const std::vector<std::string>& lines, bool succeeded);
    // Messages a header fetch returned without being asked for them.
    void recordIgnoredMessages(const std::string& folder, std::size_t count);
    // Empty until a discovery is recorded.
    const std::string& text() const { return text_; }

    // Replaces the file atomically, unless it already says the same apart
    // from its creation time; file errors are swallowed: the report never
    // makes an operation fail.
    void write(const platform::Path& file = url()) const;

    // The folder name as the report writes it: quoted, with backslash
    // escapes for quotes, backslashes and control characters.
    static std::string escapedName(const std::string& folder);

private:
    std::string text_;
};

} // namespace velmora
