#pragma once

#include "archive/SQLiteStatement.h"
#include "model/ArchivedMessage.h"
#include "platform/FileSystem.h"

#include <string>

// How the index's statements read a messages row; shared by the files that
// implement ArchiveDatabase.
namespace velmora::archiverows {

// readRow's columns, then the rowid (column 10).
constexpr const char* rowColumns = "SELECT message_key, subject, sender, date, folder, has_attachment, preview, "
                                   "eml_path, deleted_at, deduplication_key, rowid FROM messages ";
// load()'s order. The date index holds the rowid last, so it is read from
// there as it is.
constexpr const char* newestFirst = " ORDER BY date DESC, rowid DESC";

struct StoredRow {
    ArchivedMessage message;
    std::string key;
    bool deleted = false;
};

// The row a statement of rowColumns stands on, its path made absolute below `root`.
StoredRow readRow(const sqlite::Statement& row, const platform::Path& root);

} // namespace velmora::archiverows
