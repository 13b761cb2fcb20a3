#pragma once

#include "content/EmailAttachment.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The outcome of saving a message's attachments into a chosen folder.
struct AttachmentSaveResult {
    std::vector<std::filesystem::path> savedFiles; // in the order written
    bool succeeded = false;
    // "Saved 2 attachments to Downloads." or "Could not save attachments: <error>".
    std::string statusText;
};

// A name from a message made safe to create inside one folder: no path
// separators, no NUL or control characters, never "." or "..", at most 255 bytes.
std::string safeAttachmentFileName(std::string_view filename);

// "report (2).pdf" for attempt 2 of "report.pdf"; attempt 1 is the name itself.
std::string numberedFileName(std::string_view filename, int attempt);

// Writes each attachment whole and atomically into the folder under its safe
// name, taking " (2)", " (3)"... when the name is taken. An existing file or a
// planted symbolic link is never replaced or followed. The first failure stops
// the run; files already written stay.
AttachmentSaveResult saveAttachments(const std::vector<EmailAttachment>& attachments,
    const std::filesystem::path& folder);

} // namespace velmora
