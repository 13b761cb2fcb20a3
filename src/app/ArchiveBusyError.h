#pragma once

#include "app/ArchiveWriterLock.h"
#include "platform/Error.h"

namespace velmora {

// Another process holds the archive's writer lock.
class ArchiveWriterBusyError : public Error {
public:
    std::string description() const override { return ArchiveWriterLock::refusal; }
};

// The archive's writer lock, or ArchiveWriterBusyError when another process
// holds it. Every archive-changing workflow holds it for its whole run.
inline ArchiveWriterLock holdArchiveWriter(const platform::Path& root)
{
    auto writer = ArchiveWriterLock::acquire(root);
    if (!writer)
        throw ArchiveWriterBusyError();
    return std::move(*writer);
}

} // namespace velmora
