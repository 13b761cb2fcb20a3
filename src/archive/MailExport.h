#pragma once

#include "archive/LocalArchiveStore.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

enum class MailExportFormat {
    maildir, // one Maildir (cur, new, tmp) per folder
    mbox,    // one mboxrd file per folder
};

struct MailExportProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;

    bool operator==(const MailExportProgress&) const = default;
};

struct MailExportResult {
    std::int64_t messages = 0; // written
    std::int64_t folders = 0;
    std::int64_t missing = 0;  // indexed messages without a readable file (header-only ones among them)
};

// Writes the archive's messages, their exact bytes, below `destination` in a
// standard format that other mail programs read: one Maildir or mbox file per
// archived folder (`folders`, or every folder when empty), named by `nameOf`
// the folder's path mapped by the archive's own folder-name rules, so nothing
// lands outside `destination`. Every file is written under a temporary name
// and renamed into place once complete, so a full disk leaves no half-written
// message or mbox; an export run again replaces what it wrote the first time.
// Throws on the first failure; stops early (nothing half-written) when asked.
MailExportResult exportMail(const LocalArchiveStore& store, const platform::Path& destination,
    MailExportFormat format, const std::vector<std::string>& folders,
    const std::function<std::string(const std::string& folder)>& nameOf,
    const std::function<void(const MailExportProgress&)>& progress, std::stop_token stop = {});

// An mboxrd "From " line for a message of this date, and the message's bytes
// quoted (every line that starts with ">*From " gains a ">") and closed by an
// empty line, as one entry of an mbox file.
std::string mboxEntry(std::string_view message, Date date);

} // namespace velmora
