#pragma once

#include "platform/FileSystem.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::platform {

// A file written under a temporary name beside its target (created
// exclusively, so a planted link is never followed), made durable, then
// renamed over the target. Splitting the steps lets many files be written
// first and synced and placed together. A file never placed is removed.
class StagedFile {
public:
    StagedFile(Path target, std::string_view bytes);
    // An empty file in the folder whose target is named later (setTarget),
    // for bytes that arrive before it is known where they belong.
    static StagedFile inFolder(const Path& folder);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const Path& target() const { return target_; }
    void setTarget(Path target) { target_ = std::move(target); }
    void append(std::string_view bytes);
    // Everything written so far, read back.
    std::string contents() const;
    std::size_t size() const { return size_; }
    // fsync of the written bytes.
    void sync();
    // Closes and renames over the target (replacing a link there instead of
    // writing through it). The folder's entry is durable only once the folder
    // is synced too.
    void place();
    // Places a hard link of `existing` (a file known to hold the same bytes)
    // at the target instead of what was written, which is dropped. False,
    // with nothing placed, where the file system refuses the link.
    bool placeAsLinkOf(const Path& existing);
    // Replaces `target` with a hard link of `existing`: the link is made under
    // a temporary name and renamed over the target, so the target names
    // complete bytes at every moment. False, with the target untouched,
    // where the file system refuses the link (another file system, FAT).
    static bool linkInPlace(const Path& existing, const Path& target);

    // A name this class gives its temporary files (".incoming.tmp-XXXXXX",
    // ".<target>.tmp-XXXXXX"): what a crash can leave behind.
    static bool isTemporaryName(std::string_view name);
    // Removes what interrupted writers left in `folder` (and below it when
    // `recursive`): regular files with a temporary name last written more
    // than `olderThan` ago; a younger one may be another process's write in
    // progress. Links are neither followed nor removed; failures are ignored.
    // Returns how many files went.
    static std::size_t sweepLeftovers(const Path& folder, std::chrono::seconds olderThan, bool recursive = false);
    // A temporary file not written to for this long belongs to no write in
    // progress: every writer appends at least every minute or gives up (a
    // stalled server is dropped after 60 s).
    static constexpr std::chrono::seconds leftoverAge = std::chrono::minutes(15);

private:
    struct Pattern {
        std::string text; // for mkostemp
    };
    StagedFile(Path target, Pattern temporary);
    void discard() noexcept;

    Path target_;
    std::string temporary_;
    int fd_ = -1;
    std::size_t size_ = 0;
    bool placed_ = false;
};

} // namespace velmora::platform
