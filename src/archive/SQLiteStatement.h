#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::sqlite {

// SQLite's current message for a connection, or "SQLite error" when it has none.
std::string message(sqlite3* handle);

// Runs statement text without parameters; a failure throws queryFailed with the
// runner's message, else the connection's, else "SQLite error".
void execute(sqlite3* handle, const char* sql);

// How a transaction takes the write lock. A deferred one that reads before it
// writes cannot wait for another connection's writing (SQLite refuses the
// upgrade at once with "database is locked"); an immediate one takes the
// lock first, waiting for it like any statement.
enum class Begin { deferred, immediate };

// Runs work between BEGIN and COMMIT; any failure rolls back (a failing
// rollback is ignored) and the first error propagates. A durable transaction
// is committed at synchronous FULL, so it is on disk when this returns; the
// connection's normal level is NORMAL.
template <typename Work>
void inTransaction(sqlite3* handle, Work&& work, bool durable = false, Begin begin = Begin::deferred)
{
    if (durable)
        execute(handle, "PRAGMA synchronous = FULL");
    try {
        execute(handle, begin == Begin::immediate ? "BEGIN IMMEDIATE" : "BEGIN TRANSACTION");
        try {
            work();
            execute(handle, "COMMIT");
        } catch (...) {
            sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    } catch (...) {
        if (durable)
            sqlite3_exec(handle, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
        throw;
    }
    if (durable)
        execute(handle, "PRAGMA synchronous = NORMAL");
}

// One prepared statement, finalised when it goes out of scope. Every failure of
// prepare, bind or step throws ArchiveDatabaseError::queryFailed.
class Statement {
public:
    Statement(sqlite3* handle, std::string_view sql);
    // Uses a statement prepared once and kept by its owner: it is reset and
    // its bindings cleared, not finalised, when this goes out of scope.
    Statement(sqlite3* handle, sqlite3_stmt* kept);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Positions count from 1. Text is copied by SQLite.
    Statement& bind(int position, std::string_view text);
    Statement& bind(int position, const std::string& text) { return bind(position, std::string_view(text)); }
    Statement& bind(int position, const std::optional<std::string>& text); // absent binds NULL
    Statement& bind(int position, double value);
    Statement& bind(int position, std::int64_t value);
    Statement& bindBlob(int position, std::span<const std::uint8_t> bytes);

    // True while a row is available.
    bool step();
    // Steps once and requires completion.
    void run();
    // Ready to run again with new bindings.
    void reset();

    bool isNull(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    double real(int column) const;
    std::int64_t integer(int column) const;
    // Valid until the next step, reset or read of another type from the column.
    std::string_view textView(int column) const;
    std::span<const std::uint8_t> blob(int column) const;

private:
    [[noreturn]] void fail() const;
    void check(int code);

    sqlite3* handle_;
    sqlite3_stmt* statement_ = nullptr;
    bool kept_ = false;
};

// Statements prepared once per connection for the writes a sync repeats for
// every message; preparing them again each time cost about a tenth of a sync.
class StatementCache {
public:
    explicit StatementCache(sqlite3* handle = nullptr) : handle_(handle) {}
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    void setHandle(sqlite3* handle) { clear(); handle_ = handle; }
    // The statement for this text, prepared on first use.
    Statement get(const char* sql);
    // Finalises every kept statement (before the connection closes).
    void clear();

private:
    sqlite3* handle_;
    std::vector<std::pair<std::string, sqlite3_stmt*>> kept_;
};

} // namespace velmora::sqlite
