/*
 * Plays an IMAP scan from an in-memory list of messages through the scan callbacks. Folders are
 * taken in order of first appearance and announced once through folderSink. Each folder then goes
 * through planFolder, beginFolder, per-message headerSink, shouldFetch, messageSink and progress,
 * and finally finishFolder. Every folder reports the same uidValidity and a next UID one above its
 * highest message UID.
 */
#include "support/app/FakeScan.h"

#include <algorithm>

namespace velmora::testing {

void fakeScan(const IMAPScanCallbacks& callbacks, bool download, const std::vector<RemoteMessage>& messages,
    std::int64_t uidValidity)
{
    std::vector<ArchiveFolder> folders;
    for (const RemoteMessage& message : messages)
        if (std::none_of(folders.begin(), folders.end(), [&](const auto& f) { return f.path == message.header.folder; }))
            folders.push_back({message.header.folder, "/", true});
    if (callbacks.folderSink)
        callbacks.folderSink(folders);
    // The total is known up front, as the real driver learns it from STATUS.
    ScanProgress progress {0, static_cast<std::int64_t>(folders.size()), "", 0,
        static_cast<std::int64_t>(messages.size()), 0, 0};
    for (std::size_t index = 0; index < folders.size(); ++index) {
        const std::string& path = folders[index].path;
        std::vector<const RemoteMessage*> inFolder;
        for (const RemoteMessage& message : messages)
            if (message.header.folder == path)
                inFolder.push_back(&message);
        // Every folder comes from a message, so it holds at least one. With UIDs 3 and 7, highest
        // is 7 and the next UID reported is 8.
        std::int64_t highest = 0;
        for (const RemoteMessage* message : inFolder)
            highest = std::max(highest, message->header.uid);
        auto count = static_cast<std::int64_t>(inFolder.size());
        progress.folderIndex = static_cast<std::int64_t>(index);
        progress.currentFolder = path;
        if (callbacks.planFolder) {
            ScanFolderPlan plan = callbacks.planFolder(path, IMAPFolderStatus {uidValidity, highest + 1, count});
            // An unchanged folder counts plan.archived as both skipped and processed, reports
            // progress once, and skips beginFolder and finishFolder.
            if (plan.unchanged) {
                progress.skippedMessages += plan.archived;
                progress.processedMessages += plan.archived;
                callbacks.progress(progress);
                continue;
            }
        }
        IMAPSelectedFolder selected {count, uidValidity, highest + 1};
        ScanFolderStart start = callbacks.beginFolder ? callbacks.beginFolder(path, selected) : ScanFolderStart {};
        progress.skippedMessages += start.archived;
        progress.processedMessages += start.archived;
        for (const RemoteMessage* message : inFolder) {
            // Messages already stored, or at or below searchAbove, are skipped without a header, a
            // progress call or any count.
            if (start.stored.count(message->header.uid)
                || (start.searchAbove && message->header.uid <= *start.searchAbove))
                continue;
            if (callbacks.headerSink)
                callbacks.headerSink(message->header);
            // When downloading, a message that shouldFetch declines counts as skipped. Without
            // download, every message counts as skipped and messageSink is never called.
            if (download && callbacks.shouldFetch && !callbacks.shouldFetch(message->header)) {
                ++progress.skippedMessages;
            } else if (download) {
                callbacks.messageSink(*message);
                ++progress.downloadedMessages;
            } else {
                ++progress.skippedMessages;
            }
            ++progress.processedMessages;
            // Progress is reported after each message, carrying the running totals across all
            // folders.
            callbacks.progress(progress);
        }
        if (callbacks.finishFolder)
            callbacks.finishFolder(path, selected, highest);
    }
}

} // namespace velmora::testing
