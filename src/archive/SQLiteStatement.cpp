/*
 * Wraps SQLite's C calls so every failure becomes ArchiveDatabaseError::queryFailed with the best
 * message available. A Statement either owns its prepared statement and finalises it, or borrows
 * one kept by StatementCache and only resets it, so the cached statement is ready for the next
 * get. Binding, stepping and column reads go straight to the wrapped sqlite3_stmt.
 */
#include "archive/SQLiteStatement.h"

#include "archive/ArchiveDatabaseError.h"

namespace velmora::sqlite {

std::string message(sqlite3* handle)
{
    const char* text = handle ? sqlite3_errmsg(handle) : nullptr;
    // An empty message also falls back to the fixed text.
    return text && *text ? text : "SQLite error";
}

void execute(sqlite3* handle, const char* sql)
{
    char* runnerMessage = nullptr;
    if (sqlite3_exec(handle, sql, nullptr, nullptr, &runnerMessage) == SQLITE_OK)
        return;
    // The runner's text is copied into the string before sqlite3_free releases it.
    std::string text = runnerMessage && *runnerMessage ? runnerMessage : message(handle);
    sqlite3_free(runnerMessage);
    throw ArchiveDatabaseError::queryFailed(text);
}

Statement::Statement(sqlite3* handle, std::string_view sql)
    : handle_(handle)
{
    if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        fail();
}

Statement::Statement(sqlite3* handle, sqlite3_stmt* kept)
    : handle_(handle)
    , statement_(kept)
    , kept_(true)
{
}

// A borrowed statement is reset and unbound, not finalised, so the next Statement the cache hands
// out for the same text starts at the first row with no stale values.
Statement::~Statement()
{
    if (!kept_) {
        sqlite3_finalize(statement_);
        return;
    }
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

void Statement::reset()
{
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Statement StatementCache::get(const char* sql)
{
    // The lookup compares text content, not pointers, so equal text from different literals shares
    // one prepared statement.
    for (const auto& [text, statement] : kept_)
        if (text == sql)
            return Statement(handle_, statement);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(handle_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        throw ArchiveDatabaseError::queryFailed(message(handle_));
    kept_.emplace_back(sql, statement);
    return Statement(handle_, statement);
}

void StatementCache::clear()
{
    // Statements handed out wrap these same pointers, so none may still be alive when this runs.
    for (const auto& kept : kept_)
        sqlite3_finalize(kept.second);
    kept_.clear();
}

void Statement::fail() const
{
    throw ArchiveDatabaseError::queryFailed(message(handle_));
}

void Statement::check(int code)
{
    if (code != SQLITE_OK)
        fail();
}

Statement& Statement::bind(int position, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's view may end as soon as this
    // returns.
    check(sqlite3_bind_text64(statement_, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bindBlob(int position, std::span<const std::uint8_t> bytes)
{
    check(sqlite3_bind_blob64(statement_, position, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int position, const std::optional<std::string>& text)
{
    if (text)
        return bind(position, std::string_view(*text));
    check(sqlite3_bind_null(statement_, position));
    return *this;
}

Statement& Statement::bind(int position, double value)
{
    check(sqlite3_bind_double(statement_, position, value));
    return *this;
}

Statement& Statement::bind(int position, std::int64_t value)
{
    check(sqlite3_bind_int64(statement_, position, value));
    return *this;
}

bool Statement::step()
{
    int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail();
}

void Statement::run()
{
    // A statement that returns a row also fails here, since only SQLITE_DONE counts as completion.
    if (sqlite3_step(statement_) != SQLITE_DONE)
        fail();
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

std::string Statement::text(int column) const
{
    // The text is fetched before its length so the byte count matches the converted text. A NULL
    // column reads as an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    int length = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

std::string_view Statement::textView(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int length = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string_view(bytes, static_cast<size_t>(length)) : std::string_view();
}

std::span<const std::uint8_t> Statement::blob(int column) const
{
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    const int length = sqlite3_column_bytes(statement_, column);
    return bytes ? std::span<const std::uint8_t>(bytes, static_cast<size_t>(length)) : std::span<const std::uint8_t>();
}

std::optional<std::string> Statement::optionalText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return text(column);
}

double Statement::real(int column) const
{
    return sqlite3_column_double(statement_, column);
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(statement_, column);
}

} // namespace velmora::sqlite
