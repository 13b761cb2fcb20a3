#pragma once

#include "platform/FileSystem.h"

#include <optional>
#include <utility>

namespace velmora {

// One archive, one writer: an advisory lock on a hidden file in the archive
// root (hidden, so snapshots and listings skip it), held while a sync or any
// other change runs. The kernel drops it when the process dies.
class ArchiveWriterLock {
public:
    static constexpr const char* refusal = "Another Velmora process is working on this archive";

    // Absent when another process holds the lock; a root that cannot hold
    // the file throws PlatformError.
    static std::optional<ArchiveWriterLock> acquire(const platform::Path& root);

    ArchiveWriterLock(ArchiveWriterLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ArchiveWriterLock& operator=(ArchiveWriterLock&& other) noexcept
    {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ArchiveWriterLock(const ArchiveWriterLock&) = delete;
    ArchiveWriterLock& operator=(const ArchiveWriterLock&) = delete;
    ~ArchiveWriterLock();

private:
    explicit ArchiveWriterLock(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace velmora
