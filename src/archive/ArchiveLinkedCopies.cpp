// The rows' side of copies kept as hard links of one file: each linked row
// names the row that owns the file (linked_to), so its bytes count once.
#include "archive/ArchiveDatabase.h"
#include "archive/SQLiteStatement.h"

namespace velmora {

// Returns up to eight undeleted rows with this key and size, oldest rowid first. The third field
// is the row owning the file, which is the row itself when linked_to is null.
std::vector<ArchiveDatabase::CopyRow> ArchiveDatabase::liveCopies(const std::string& deduplicationKey,
    std::int64_t size)
{
    std::lock_guard guard(lock_);
    sqlite::Statement select = statements_->get(
        "SELECT message_key, eml_path, coalesce(linked_to, message_key) FROM messages INDEXED BY messages_unique "
        "WHERE deleted_at IS NULL AND deduplication_key = ? AND size = ? AND eml_path IS NOT NULL ORDER BY rowid "
        "LIMIT 8");
    select.bind(1, deduplicationKey).bind(2, size);
    std::vector<CopyRow> copies;
    // Rows for which pathBelow yields nothing are skipped, so fewer than eight may come back even
    // when more match.
    while (select.step())
        if (auto path = pathBelow(root_, select.optionalText(1)))
            copies.push_back({select.text(0), *path, select.text(2)});
    return copies;
}

// Pages through the deduplication keys held by more than one undeleted row, at most limit keys
// after after; lastKey lets the caller ask for the next page. Each key's rows are then split into
// groups by size.
ArchiveDatabase::CopyGroups ArchiveDatabase::copyGroups(const std::string& after, std::int64_t limit)
{
    std::lock_guard guard(lock_);
    CopyGroups result;
    std::vector<std::string> keys;
    {
        sqlite::Statement select(handle_,
            "SELECT deduplication_key FROM messages INDEXED BY messages_unique WHERE deleted_at IS NULL AND "
            "deduplication_key > ? GROUP BY deduplication_key HAVING count(*) > 1 ORDER BY deduplication_key LIMIT ?");
        select.bind(1, after).bind(2, limit);
        while (select.step())
            keys.push_back(select.text(0));
    }
    // An empty page returns no groups and leaves lastKey as default-constructed.
    if (keys.empty())
        return result;
    result.lastKey = keys.back();
    for (const std::string& key : keys) {
        sqlite::Statement rows = statements_->get(
            "SELECT size, message_key, eml_path, coalesce(linked_to, message_key) FROM messages INDEXED BY "
            "messages_unique WHERE deleted_at IS NULL AND deduplication_key = ? AND eml_path IS NOT NULL ORDER BY "
            "size, rowid");
        rows.bind(1, key);
        // -2 never equals a real size, because a null size maps to -1. Rows sorted as 10, 10, 12
        // form the groups {10, 10} and {12}.
        std::int64_t lastSize = -2;
        bool first = true;
        while (rows.step()) {
            auto path = pathBelow(root_, rows.optionalText(2));
            if (!path)
                continue;
            const std::int64_t size = rows.isNull(0) ? -1 : rows.integer(0);
            if (first || size != lastSize)
                result.groups.emplace_back();
            first = false;
            lastSize = size;
            result.groups.back().push_back({rows.text(1), *path, rows.text(3)});
        }
    }
    // A size held by one copy is no group.
    std::erase_if(result.groups, [](const auto& group) { return group.size() < 2; });
    return result;
}

void ArchiveDatabase::markLinked(const std::vector<std::pair<std::string, std::string>>& links)
{
    if (links.empty())
        return;
    std::lock_guard guard(lock_);
    sqlite::inTransaction(handle_, [&] {
        // Runs in one transaction; the ?1 != ?2 test skips a pair naming the same row twice, so no
        // row links to itself.
        for (const auto& [key, owner] : links)
            statements_->get("UPDATE messages SET linked_to = ?2 WHERE message_key = ?1 AND ?1 != ?2")
                .bind(1, key)
                .bind(2, owner)
                .run();
        noteChange();
    });
}

// Takes no lock itself. Makes the oldest undeleted row linked to key the new owner: its linked_to
// becomes NULL and the other rows are pointed at it. With no such row, nothing changes.
void ArchiveDatabase::handOverLinkedCopies(const std::string& key)
{
    sqlite::Statement heir = statements_->get(
        "SELECT message_key FROM messages WHERE linked_to = ? AND deleted_at IS NULL ORDER BY rowid LIMIT 1");
    heir.bind(1, key);
    if (!heir.step())
        return;
    const std::string owner = heir.text(0);
    statements_->get("UPDATE messages SET linked_to = CASE WHEN message_key = ?2 THEN NULL ELSE ?2 END WHERE "
                     "linked_to = ?1 AND deleted_at IS NULL")
        .bind(1, key)
        .bind(2, owner)
        .run();
}

bool ArchiveDatabase::copiesLinked()
{
    std::lock_guard guard(lock_);
    sqlite::Statement select(handle_, "SELECT copies_linked FROM archive_figures WHERE id = 1");
    // Returns false when the figures row is missing as well as when the flag is 0.
    return select.step() && select.integer(0) != 0;
}

void ArchiveDatabase::setCopiesLinked()
{
    std::lock_guard guard(lock_);
    sqlite::execute(handle_, "UPDATE archive_figures SET copies_linked = 1 WHERE id = 1");
}

} // namespace velmora
