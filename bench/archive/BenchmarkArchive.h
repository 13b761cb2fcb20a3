#pragma once

#include "model/ArchivedMessage.h"
#include "model/RemoteMessage.h"
#include "platform/FileSystem.h"

#include <string>

namespace velmora::bench {

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const platform::Path& path() const { return path_; }

private:
    platform::Path path_;
};

// A plain-text message of about `size` bytes whose body reads like mail
// (compresses the way real archives do), distinct for every uid.
std::string mailBytes(std::int64_t uid, size_t size);

RemoteMessage remoteMessage(const std::string& folder, std::int64_t uid, size_t size);

ArchivedMessage indexRecord(const std::string& folder, std::int64_t uid);

} // namespace velmora::bench
