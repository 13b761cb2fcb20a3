/*
 * Copies archived messages back onto an IMAP server folder by folder, rewriting each folder path
 * for the target's hierarchy delimiter. The archive's folder list supplies each source delimiter,
 * and the target's mailbox list supplies one target delimiter and the folders that already exist.
 * For each folder, the target's stored message keys decide which messages are skipped. Counts go
 * to the progress callback once the total is known and after every message. A stop request ends
 * the walk between folders or between messages and returns the counts so far.
 */
#include "app/MailRestore.h"

#include "archive/CompleteFile.h"
#include "content/EmailContent.h"
#include "imap/IMAPConnectionError.h"

#include <algorithm>
#include <map>

namespace velmora {

namespace {

// The target's path for a source folder: the same pieces, the target's delimiter.
std::string targetPath(const std::string& folder, const std::map<std::string, std::string>& sourceDelimiters,
    const std::string& targetDelimiter)
{
    const auto found = sourceDelimiters.find(folder);
    // A folder missing from the archive's list is taken to use "/"; one listed without a delimiter
    // maps to "", and its path is then kept whole.
    const std::string source = found == sourceDelimiters.end() ? "/" : found->second;
    if (source.empty() || targetDelimiter.empty() || source == targetDelimiter)
        return folder;
    std::string path;
    std::size_t start = 0;
    // Rebuilds the path piece by piece: with source "." and target "/", "INBOX.Work.Old" becomes
    // "INBOX/Work/Old".
    for (;;) {
        const auto end = folder.find(source, start);
        path += folder.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            return path;
        path += targetDelimiter;
        start = end + source.size();
    }
}

} // namespace

RestoreCounts restoreMail(const LocalArchiveStore& store, IMAPSession& target, const std::vector<std::string>& folders,
    bool dryRun, const std::function<void(const RestoreCounts&)>& progress, std::stop_token stop)
{
    const std::vector<std::string> chosen = folders.empty() ? store.liveFolders() : folders;
    std::map<std::string, std::string> sourceDelimiters;
    for (const ArchiveFolder& folder : store.loadFolders())
        sourceDelimiters[folder.path] = folder.delimiter.value_or("");
    const auto existing = target.discoverMailboxes();
    std::string delimiter = "/";
    // The last listed mailbox with a non-empty delimiter sets the target's delimiter; "/" stays
    // when none reports one.
    for (const ArchiveFolder& folder : existing)
        if (folder.delimiter && !folder.delimiter->empty())
            delimiter = *folder.delimiter;
    RestoreCounts counts;
    for (const std::string& folder : chosen)
        counts.total += store.liveCount(folder);
    if (progress)
        progress(counts);
    for (const std::string& folder : chosen) {
        if (stop.stop_requested())
            break;
        const std::string path = targetPath(folder, sourceDelimiters, delimiter);
        const bool exists = std::any_of(
            existing.begin(), existing.end(), [&](const ArchiveFolder& known) { return known.path == path; });
        if (!exists && !dryRun && !target.createMailbox(path))
            throw IMAPConnectionError::serverRejected("The target server would not create the folder " + path);
        std::unordered_set<std::string> present;
        // In a dry run a missing folder is neither created nor selected, so present stays empty
        // and every readable message counts as uploaded.
        if (exists || !dryRun) {
            target.selectFolder(path);
            present = target.storedMessageKeys();
        }
        const auto messages = store.newest([&](const std::string& candidate) { return candidate == folder; }, -1);
        for (const ArchivedMessage& message : messages) {
            if (stop.stop_requested())
                break;
            // Unreadable counts as refused, as an empty file would be.
            const std::string bytes = readStoredFile(store.storageRoot(), message).value_or("");
            const std::string messageID = EmailContent::messageIDField(bytes);
            // A message counts as present only when it has a Message-ID and the target holds a
            // message with that size and ID; one without an ID is uploaded again.
            if (bytes.empty()) {
                ++counts.refused;
            } else if (!messageID.empty()
                && present.contains(storedMessageKey(static_cast<std::int64_t>(bytes.size()), messageID))) {
                ++counts.present;
            } else if (dryRun || target.appendMessage(path, bytes, message.date)) {
                ++counts.uploaded;
            } else {
                ++counts.refused;
            }
            if (progress)
                progress(counts);
        }
    }
    return counts;
}

} // namespace velmora
