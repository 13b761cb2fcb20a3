#pragma once

#include "archive/ArchiveReviewState.h"
#include "platform/FileSystem.h"

namespace velmora {

// Persists the review state of one archive in review.json in its root.
class ArchiveReviewStore {
public:
    explicit ArchiveReviewStore(platform::Path url) : url_(std::move(url)) {}

    const platform::Path& url() const { return url_; }

    // A missing, unreadable or malformed file gives an empty state: a partial
    // state could protect or mark the wrong messages.
    ArchiveReviewState load() const;
    // Creates the folder when needed and replaces the file atomically; on
    // failure the previous file stays as it was.
    void save(const ArchiveReviewState& state) const;

private:
    platform::Path url_;
};

} // namespace velmora
