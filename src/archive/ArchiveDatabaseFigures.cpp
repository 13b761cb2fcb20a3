#include "archive/ArchiveDatabase.h"

#include "archive/SQLiteStatement.h"

namespace velmora {

void ArchiveDatabase::noteChange()
{
    statements_->get("UPDATE archive_figures SET generation = generation + 1 WHERE id = 1").run();
}

ArchiveStatistics ArchiveDatabase::statistics()
{
    std::lock_guard guard(lock_);
    return figures().statistics;
}

std::int64_t ArchiveDatabase::storedFileBytes()
{
    std::lock_guard guard(lock_);
    return figures().fileBytes;
}

std::optional<std::int64_t> ArchiveDatabase::keptRowCount()
{
    sqlite::Statement kept(
        handle_, "SELECT stored_messages FROM archive_figures WHERE id = 1 AND figures_generation = generation");
    if (!kept.step() || kept.isNull(0))
        return std::nullopt;
    return kept.integer(0);
}

// The kept figures when they are of the current rows; otherwise worked out
// afresh (a pass over an index, half a second at a million rows) and kept for
// the next command, unless another process is writing just then.
ArchiveDatabase::Figures ArchiveDatabase::figures()
{
    std::int64_t generation = 0;
    Figures figures;
    bool current = false;
    sqlite::inTransaction(handle_, [&] {
        sqlite::Statement kept(handle_,
            "SELECT generation, figures_generation, stored_messages, unique_messages, attachments, total_bytes, "
            "oldest_date, newest_date, file_bytes FROM archive_figures WHERE id = 1");
        if (kept.step()) {
            generation = kept.integer(0);
            current = !kept.isNull(1) && kept.integer(1) == generation;
        }
        if (current) {
            figures.statistics.storedMessages = kept.integer(2);
            figures.statistics.uniqueMessages = kept.integer(3);
            figures.statistics.attachments = kept.integer(4);
            figures.statistics.totalBytes = kept.integer(5);
            if (!kept.isNull(6))
                figures.statistics.oldestDate = Date(kept.real(6));
            if (!kept.isNull(7))
                figures.statistics.newestDate = Date(kept.real(7));
            figures.fileBytes = kept.integer(8);
            return;
        }
        // In the same read transaction: the figures are of exactly that generation.
        figures = computeFigures();
    });
    if (current)
        return figures;
    // Kept only if no change came in between; a busy or read-only archive
    // keeps nothing and is asked again next time.
    sqlite3_busy_timeout(handle_, 0);
    try {
        const auto& s = figures.statistics;
        sqlite::Statement keep(handle_,
            "UPDATE archive_figures SET figures_generation = ?1, stored_messages = ?2, unique_messages = ?3, "
            "attachments = ?4, total_bytes = ?5, oldest_date = ?6, newest_date = ?7, file_bytes = ?8 WHERE id = 1 "
            "AND generation = ?1");
        keep.bind(1, generation)
            .bind(2, s.storedMessages)
            .bind(3, s.uniqueMessages)
            .bind(4, s.attachments)
            .bind(5, s.totalBytes)
            .bind(8, figures.fileBytes);
        // Dates are absent (NULL) for an empty archive.
        if (s.oldestDate && s.newestDate)
            keep.bind(6, s.oldestDate->secondsSince1970()).bind(7, s.newestDate->secondsSince1970());
        else
            keep.bind(6, std::optional<std::string>()).bind(7, std::optional<std::string>());
        keep.run();
    } catch (...) {
    }
    sqlite3_busy_timeout(handle_, 5000);
    return figures;
}

ArchiveDatabase::Figures ArchiveDatabase::computeFigures()
{
    Figures figures;
    // One pass over the index that holds every column needed: one row per
    // email, each key's newest copy (its bare columns come from the row
    // holding max(date)) with the bytes of all its copies, and every row
    // without a key on its own.
    sqlite::Statement select(handle_,
        "SELECT total(copies), count(*), total(has_attachment != 0), total(size), min(date), max(date), "
        "total(copy_bytes) FROM (SELECT count(*) AS copies, max(date) AS date, has_attachment, size, "
        // A linked copy's bytes are counted with the row that owns the file.
        "total(CASE WHEN linked_to IS NULL THEN size END) AS copy_bytes FROM messages INDEXED BY messages_unique "
        "WHERE deleted_at IS NULL AND "
        "deduplication_key IS NOT NULL GROUP BY deduplication_key UNION ALL SELECT 1, date, has_attachment, size, "
        "size FROM messages INDEXED BY messages_unique WHERE deleted_at IS NULL AND deduplication_key IS NULL)");
    select.step();
    ArchiveStatistics& statistics = figures.statistics;
    statistics.storedMessages = static_cast<std::int64_t>(select.real(0));
    statistics.uniqueMessages = select.integer(1);
    statistics.attachments = static_cast<std::int64_t>(select.real(2));
    statistics.totalBytes = static_cast<std::int64_t>(select.real(3));
    if (statistics.uniqueMessages > 0) {
        statistics.oldestDate = Date(select.real(4));
        statistics.newestDate = Date(select.real(5));
    }
    figures.fileBytes = static_cast<std::int64_t>(select.real(6));
    return figures;
}

} // namespace velmora
