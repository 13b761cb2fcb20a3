/*
 * Wraps a plain sqlite3 connection for tests. execute runs statements, and both it and column
 * throw std::runtime_error with the SQL and SQLite's message when a statement fails or cannot be
 * prepared. column collects the first column of each row as text, and value takes the first of
 * those, or an empty string when there are no rows.
 */
#include "archive/SQLiteProbe.h"

#include <stdexcept>

namespace velmora::testing {

SQLiteProbe::SQLiteProbe(const std::filesystem::path& file)
{
    if (sqlite3_open(file.c_str(), &handle_) != SQLITE_OK)
        throw std::runtime_error("cannot open " + file.string());
    // Waits up to 5000 ms for a lock held by another connection instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(handle_, 5000);
}

SQLiteProbe::~SQLiteProbe()
{
    sqlite3_close_v2(handle_);
}

void SQLiteProbe::execute(const std::string& sql)
{
    char* message = nullptr;
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(sql + ": " + text);
    }
}

std::vector<std::string> SQLiteProbe::column(const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sql + ": " + sqlite3_errmsg(handle_));
    std::vector<std::string> values;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // sqlite3_column_text gives null for an SQL NULL, which is stored as the text "NULL".
        values.push_back(text ? text : "NULL");
    }
    sqlite3_finalize(statement);
    return values;
}

std::string SQLiteProbe::value(const std::string& sql)
{
    auto values = column(sql);
    return values.empty() ? "" : values.front();
}

} // namespace velmora::testing
