#include "archive/LocalArchiveStore.h"

#include "platform/FilesBeneath.h"
#include "platform/Trash.h"

#include <unordered_set>

namespace velmora {

std::optional<platform::Path> LocalArchiveStore::deleteMessages(const std::vector<ArchivedMessage>& messages,
    const std::optional<platform::Path>& precreatedSnapshot, bool makeSnapshot) const
{
    auto guard = lock();
    if (messages.empty())
        return std::nullopt;
    platform::Path snapshot = precreatedSnapshot ? *precreatedSnapshot : snapshotForPruning(makeSnapshot);
    // Files first: a failed move stops here with the index unchanged, so every
    // row still listed either has its file or will find it again when the
    // user restores it from the Bin.
    for (const ArchivedMessage& message : messages) {
        // Only a file reached below the root is the archive's to move.
        if (message.emlPath && platform::fileSizeBelow(root_, *message.emlPath))
            platform::moveToBin(*message.emlPath);
    }
    if (database()) {
        database()->deleteMessages(messages);
    } else {
        std::unordered_set<UUID> removed;
        for (const ArchivedMessage& message : messages)
            removed.insert(message.id);
        std::vector<ArchivedMessage> kept = loadMessageListOrEmpty();
        std::erase_if(kept, [&](const ArchivedMessage& message) { return removed.contains(message.id); });
        writeMessageList(kept);
    }
    return snapshot;
}

platform::Path LocalArchiveStore::snapshotForPruning(bool createNew) const
{
    auto guard = lock();
    if (!createNew) {
        std::vector<ArchiveSnapshotInfo> snapshots = snapshotInfo();
        if (!snapshots.empty())
            return snapshots.front().url;
    }
    return createSnapshot();
}

platform::Path LocalArchiveStore::clearArchive(bool includingFiles) const
{
    auto guard = lock();
    platform::Path snapshot = createSnapshot();
    // A link standing for messages/ is not the archive's folder: it stays.
    std::error_code error;
    auto kind = std::filesystem::symlink_status(messagesFolder(), error).type();
    if (includingFiles && kind == std::filesystem::file_type::directory)
        platform::moveToBin(messagesFolder());
    if (platform::pathExists(messageListFile()))
        platform::moveToBin(messageListFile());
    if (database())
        database()->replaceAll({});
    return snapshot;
}

} // namespace velmora
