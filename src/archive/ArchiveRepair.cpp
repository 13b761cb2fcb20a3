/*
 * Re-derives stored facts of archived messages from their .eml files while holding the store's
 * lock. Date repair works with either the database or the message list and reports progress.
 * Metadata and key repair run only with a database. They update a row, found by its eml path, only
 * when the file's values differ or the key is absent.
 */
#include "archive/LocalArchiveStore.h"

#include "archive/CompleteFile.h"
#include "content/EmailContent.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

namespace velmora {

namespace {

bool shouldReport(size_t processed, size_t total)
{
    // Progress is reported every 25 messages and at the last one; for example, 60 messages report
    // at 25, 50 and 60.
    return processed % 25 == 0 || processed == total;
}

} // namespace

std::int64_t LocalArchiveStore::repairDates(const DateRepairReport& progress) const
{
    auto guard = lock();
    std::vector<ArchivedMessage> messages = load();
    const auto total = static_cast<std::int64_t>(messages.size());
    std::int64_t repaired = 0;
    if (progress)
        progress({0, total, 0});
    for (size_t i = 0; i < messages.size(); ++i) {
        ArchivedMessage& message = messages[i];
        // A message whose file can't be read keeps its date but still counts toward progress.
        if (std::optional<std::string> data = readStoredFile(root_, message)) {
            Date date = EmailContent::metadata(*data, message.date).date;
            if (date != message.date) {
                if (database())
                    database()->updateDate(date, *message.emlPath);
                message.date = date;
                ++repaired;
            }
        }
        if (progress && shouldReport(i + 1, messages.size()))
            progress({static_cast<std::int64_t>(i + 1), total, repaired});
    }
    // The list store is written once at the end, whereas the database was updated row by row.
    if (!database())
        save(messages);
    return repaired;
}

void LocalArchiveStore::repairStoredMetadata() const
{
    auto guard = lock();
    if (!database())
        return;
    for (const ArchivedMessage& message : database()->load()) {
        std::optional<std::string> data = readStoredFile(root_, message);
        if (!data)
            continue;
        EmailHeaderMetadata metadata = EmailContent::metadata(*data, message.date);
        std::string preview = EmailPreview::firstLine(*data);
        std::string key = EmailContent::deduplicationKey(*data);
        // Unchanged rows are skipped, so only rows that have drifted from their file are written.
        if (metadata.subject == message.subject && metadata.sender == message.sender && metadata.date == message.date
            && preview == message.preview && message.deduplicationKey == key)
            continue;
        database()->updateMetadata(metadata.subject, metadata.sender, metadata.date, preview, key, *message.emlPath);
    }
}

void LocalArchiveStore::repairDeduplicationKeys() const
{
    auto guard = lock();
    if (!database())
        return;
    for (const ArchivedMessage& message : database()->load()) {
        if (message.deduplicationKey)
            continue;
        if (std::optional<std::string> data = readStoredFile(root_, message))
            database()->updateDeduplicationKey(EmailContent::deduplicationKey(*data), *message.emlPath);
    }
}

} // namespace velmora
