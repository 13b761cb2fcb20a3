#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <string_view>

namespace velmora::platform {

// A file written under a temporary name beside its target (created
// exclusively, so a planted link is never followed), made durable, then
// renamed over the target. Splitting the steps lets many files be written
// first and synced and placed together. A file never placed is removed.
class StagedFile {
public:
    StagedFile(Path target, std::string_view bytes);
    ~StagedFile();
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const Path& target() const { return target_; }
    // fsync of the written bytes.
    void sync();
    // Closes and renames over the target (replacing a link there instead of
    // writing through it). The folder's entry is durable only once the folder
    // is synced too.
    void place();

private:
    void discard() noexcept;

    Path target_;
    std::string temporary_;
    int fd_ = -1;
    bool placed_ = false;
};

} // namespace velmora::platform
