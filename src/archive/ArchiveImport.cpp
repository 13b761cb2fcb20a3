/*
 * Imports one .eml file into the local archive while holding the store's lock. The file is checked
 * by extension, type and size while scoped access is held. It is then parsed once for its summary
 * and written atomically under messages/Imported with a fresh UUID name. The record goes either
 * into the database or to the front of the message list.
 */
#include "archive/LocalArchiveStore.h"

#include "archive/DurableFolder.h"
#include "content/EmailContent.h"
#include "platform/Error.h"

#include <cerrno>
#include <sys/stat.h>

namespace velmora {

namespace {

constexpr std::int64_t maximumImportSize = 52'428'800; // 50 MiB

bool hasEMLExtension(const platform::Path& url)
{
    std::string extension = url.extension().string();
    // Only a four-character extension can be .eml; the case is folded by hand, so .EML or .Eml
    // also pass.
    if (extension.size() != 4)
        return false;
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension == ".eml";
}

bool isAllowedSize(std::int64_t size)
{
    // Empty files are refused as well as oversized ones, e.g. 52,428,801 bytes.
    return size >= 1 && size <= maximumImportSize;
}

// Reads a regular file of an allowed size; absent for anything that is not a regular file.
std::optional<std::string> readImportFile(const platform::Path& url)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file passes; a missing path throws with
    // errno.
    if (::stat(url.c_str(), &info) != 0)
        throw PlatformError(errno, url.string());
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    if (!isAllowedSize(info.st_size))
        throw PlatformError(EFBIG, url.string());
    std::string data = platform::readFile(url);
    // The file may have changed between the size check and the read.
    if (!isAllowedSize(static_cast<std::int64_t>(data.size())))
        throw PlatformError(EFBIG, url.string());
    return data;
}

} // namespace

std::optional<ArchivedMessage> LocalArchiveStore::importEML(const platform::Path& url) const
{
    auto guard = lock();
    if (!hasEMLExtension(url))
        return std::nullopt;
    bool granted = platform::beginScopedAccess(url);
    std::optional<std::string> data;
    try {
        data = readImportFile(url);
    } catch (...) {
        // Scoped access must end on the failure path too, so it is released before rethrowing.
        if (granted)
            platform::endScopedAccess(url);
        throw;
    }
    if (granted)
        platform::endScopedAccess(url);
    if (!data)
        return std::nullopt;

    MessageSummary summary = EmailContent::summary(*data, Date::now());
    ArchivedMessage record;
    record.id = UUID::random();
    record.subject = summary.metadata.subject;
    record.sender = summary.metadata.sender;
    record.date = summary.metadata.date;
    record.folder = "Imported";
    record.hasAttachment = summary.hasAttachment;
    record.preview = std::move(summary.preview);

    platform::Path folder = messagesFolder() / "Imported";
    createFolderDurably(folder);
    // The random UUID names the stored file, so two imports of the same message never collide.
    platform::Path file = folder / (record.id.text() + ".eml");
    platform::atomicWrite(file, *data);
    record.emlPath = file.string();
    record.deduplicationKey = std::move(summary.deduplicationKey);

    if (database()) {
        database()->upsert(record, 0, record.emlPath);
    } else {
        // Without a database the whole list is read and rewritten, with the new record first.
        std::vector<ArchivedMessage> messages = loadMessageListOrEmpty();
        messages.insert(messages.begin(), record);
        writeMessageList(messages);
    }
    return record;
}

} // namespace velmora
