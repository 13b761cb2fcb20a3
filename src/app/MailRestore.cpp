#include "app/MailRestore.h"

#include "imap/IMAPConnectionError.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

#include <algorithm>
#include <map>
#include <strings.h>

namespace velmora {

namespace {

// The target's path for a source folder: the same pieces, the target's delimiter.
std::string targetPath(const std::string& folder, const std::map<std::string, std::string>& sourceDelimiters,
    const std::string& targetDelimiter)
{
    const auto found = sourceDelimiters.find(folder);
    const std::string source = found == sourceDelimiters.end() ? "/" : found->second;
    if (source.empty() || targetDelimiter.empty() || source == targetDelimiter)
        return folder;
    std::string path;
    std::size_t start = 0;
    for (;;) {
        const auto end = folder.find(source, start);
        path += folder.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos)
            return path;
        path += targetDelimiter;
        start = end + source.size();
    }
}

std::string readArchived(const LocalArchiveStore& store, const ArchivedMessage& message)
{
    if (!message.emlPath)
        return {};
    try {
        return platform::readFileBelow(store.storageRoot(), *message.emlPath);
    } catch (const PlatformError&) {
        return {};
    }
}

} // namespace

std::string_view messageIDField(std::string_view message)
{
    std::size_t start = 0;
    while (start < message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string_view::npos)
            end = message.size();
        std::string_view line = message.substr(start, end - start);
        if (line.empty() || line == "\r")
            break; // the header ends here
        if (line.size() >= 11 && ::strncasecmp(line.data(), "Message-ID:", 11) == 0)
            return line.substr(11);
        start = end + 1;
    }
    return {};
}

RestoreCounts restoreMail(const LocalArchiveStore& store, IMAPSession& target, const std::vector<std::string>& folders,
    bool dryRun, const std::function<void(const RestoreCounts&)>& progress, std::stop_token stop)
{
    const std::vector<std::string> chosen = folders.empty() ? store.liveFolders() : folders;
    std::map<std::string, std::string> sourceDelimiters;
    for (const ArchiveFolder& folder : store.loadFolders())
        sourceDelimiters[folder.path] = folder.delimiter.value_or("");
    const auto existing = target.discoverMailboxes();
    std::string delimiter = "/";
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
        if (exists || !dryRun) {
            target.selectFolder(path);
            present = target.storedMessageKeys();
        }
        const auto messages = store.newest([&](const std::string& candidate) { return candidate == folder; }, -1);
        for (const ArchivedMessage& message : messages) {
            if (stop.stop_requested())
                break;
            const std::string bytes = readArchived(store, message);
            const std::string_view messageID = messageIDField(bytes);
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
