#pragma once

#include "archive/LocalArchiveStore.h"
#include "imap/IMAPSession.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

struct RestoreCounts {
    std::int64_t uploaded = 0;
    std::int64_t present = 0; // the target folder holds it already
    std::int64_t refused = 0; // the server said no, or the archive has no file for it
    std::int64_t total = 0;

    bool operator==(const RestoreCounts&) const = default;
};

// Uploads the archived messages of `folders` (every folder when empty) to
// the signed-in target session with APPEND, their bytes as archived and their
// date as the internal date, each into the folder of the same name on the
// target (the path split at the source's delimiter and joined with the
// target's), created when missing. It never deletes or changes anything on
// the target, and skips a message the target folder holds already (same
// size and Message-ID), so a restore cut short is simply run again. A dry run
// counts what would be uploaded and changes nothing.
RestoreCounts restoreMail(const LocalArchiveStore& store, IMAPSession& target, const std::vector<std::string>& folders,
    bool dryRun, const std::function<void(const RestoreCounts&)>& progress, std::stop_token stop = {});

} // namespace velmora
