#include "archive/ArchiveDatabase.h"

#include "archive/ArchiveRows.h"
#include "archive/ArchiveSQLFunctions.h"
#include "model/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

// A page of rows, newest first, narrowed by folders, dates, attachments and
// texts. Rows are read in order from an index (the date index, or one range
// of the live-folder index per folder, merged) and the reading stops when the
// page is full, so a page of a million rows costs what the page costs. Texts
// narrow through the trigram index only when walking would read too many rows.
namespace velmora {

using archiverows::newestFirst;
using archiverows::readRow;
using archiverows::rowColumns;

namespace {

// "*needle*" for GLOB, whose wildcards in the needle match only themselves.
std::string containsPattern(const std::string& needle)
{
    std::string pattern = "*";
    for (char c : text::caseFolded(needle)) {
        if (c == '*' || c == '?' || c == '[')
            pattern += std::string("[") + c + "]";
        else
            pattern += c;
    }
    return pattern + "*";
}

// The dates and attachment condition of a filter, as SQL after "deleted_at
// IS NULL" (which keeps the partial indexes usable), and how to bind them.
struct RowConditions {
    std::string sql = "deleted_at IS NULL";
    std::vector<double> dates;

    explicit RowConditions(const MessageRowFilter& filter)
    {
        if (filter.notBefore) {
            sql += " AND date >= ?";
            dates.push_back(filter.notBefore->secondsSince1970());
        }
        if (filter.before) {
            sql += " AND date < ?";
            dates.push_back(filter.before->secondsSince1970());
        }
        if (filter.withAttachment)
            sql += " AND has_attachment != 0";
    }
    int bind(sqlite::Statement& statement, int first) const
    {
        for (double date : dates)
            statement.bind(first++, date);
        return first;
    }
};

// The rows of one or more ordered statements, merged newest first.
class NewestRows {
public:
    void add(std::unique_ptr<sqlite::Statement> statement) { cursors_.push_back({std::move(statement), false}); }

    bool next()
    {
        if (current_ < 0) {
            if (started_)
                return false;
            started_ = true;
            for (Cursor& cursor : cursors_)
                cursor.hasRow = cursor.statement->step();
        } else {
            cursors_[static_cast<std::size_t>(current_)].hasRow = cursors_[static_cast<std::size_t>(current_)].statement->step();
        }
        current_ = -1;
        for (std::size_t i = 0; i < cursors_.size(); ++i)
            if (cursors_[i].hasRow && (current_ < 0 || isNewer(i, static_cast<std::size_t>(current_))))
                current_ = static_cast<int>(i);
        return current_ >= 0;
    }
    const sqlite::Statement& row() const { return *cursors_[static_cast<std::size_t>(current_)].statement; }

private:
    struct Cursor {
        std::unique_ptr<sqlite::Statement> statement;
        bool hasRow;
    };
    bool isNewer(std::size_t a, std::size_t b) const
    {
        const auto& x = *cursors_[a].statement;
        const auto& y = *cursors_[b].statement;
        return x.real(3) != y.real(3) ? x.real(3) > y.real(3) : x.integer(10) > y.integer(10);
    }

    std::vector<Cursor> cursors_;
    int current_ = -1;
    bool started_ = false;
};

// The live rows meeting the conditions, newest first: down the date index;
// with folders, down each folder's range of the live-folder index, merged;
// among candidates, those rows sorted.
NewestRows orderedRows(sqlite3* handle, const MessageRowFilter& filter, const RowConditions& conditions,
    const std::vector<std::int64_t>* sortedAmong)
{
    NewestRows rows;
    if (sortedAmong) {
        std::string sql = std::string(rowColumns) + "WHERE " + conditions.sql
            + " AND rowid IN (SELECT value FROM json_each(?))";
        if (filter.folders)
            sql += " AND folder IN (SELECT value FROM json_each(?))";
        auto statement = std::make_unique<sqlite::Statement>(handle, sql + newestFirst);
        int next = conditions.bind(*statement, 1);
        statement->bind(next++, nlohmann::json(*sortedAmong).dump());
        if (filter.folders)
            statement->bind(next, nlohmann::json(*filter.folders).dump());
        rows.add(std::move(statement));
    } else if (filter.folders) {
        for (const std::string& folder : *filter.folders) {
            auto statement = std::make_unique<sqlite::Statement>(handle, std::string(rowColumns)
                + "INDEXED BY messages_live_folder WHERE " + conditions.sql + " AND folder = ?" + newestFirst);
            statement->bind(conditions.bind(*statement, 1), folder);
            rows.add(std::move(statement));
        }
    } else {
        auto statement = std::make_unique<sqlite::Statement>(
            handle, std::string(rowColumns) + "INDEXED BY messages_date WHERE " + conditions.sql + newestFirst);
        conditions.bind(*statement, 1);
        rows.add(std::move(statement));
    }
    return rows;
}

// How many rows a search reads down the date order before it asks the
// trigram index instead: a common word fills its page long before.
constexpr std::int64_t rowsWalkedFirst = 4000;
// Up to this many candidates, reading them by rowid and sorting them costs
// less than walking the date order to find the page among them.
constexpr std::size_t candidatesWorthSorting = 2000;

bool containsEveryNeedle(const ArchivedMessage& message, const std::vector<std::string>& foldedNeedles)
{
    if (foldedNeedles.empty())
        return true;
    const std::string folded = text::caseFolded(searchableText(message));
    return std::all_of(foldedNeedles.begin(), foldedNeedles.end(),
        [&](const std::string& needle) { return folded.find(needle) != std::string::npos; });
}

} // namespace

std::vector<std::int64_t> ArchiveDatabase::searchCandidates(const std::vector<std::string>& needles)
{
    std::string sql = "SELECT rowid FROM message_search WHERE ";
    for (std::size_t i = 0; i < needles.size(); ++i)
        sql += i == 0 ? "text GLOB ?" : " AND text GLOB ?";
    sqlite::Statement select(handle_, sql);
    for (std::size_t i = 0; i < needles.size(); ++i)
        select.bind(static_cast<int>(i + 1), containsPattern(needles[i]));
    std::vector<std::int64_t> rowIDs;
    while (select.step())
        rowIDs.push_back(select.integer(0));
    std::sort(rowIDs.begin(), rowIDs.end());
    return rowIDs;
}

std::vector<ArchivedMessage> ArchiveDatabase::newest(
    const MessageRowFilter& filter, const std::function<bool(const ArchivedMessage&)>& admits, std::int64_t limit)
{
    std::lock_guard guard(lock_);
    reviveRestoredRows();
    const RowConditions conditions(filter);
    std::vector<std::string> foldedNeedles;
    for (const std::string& needle : filter.needles)
        foldedNeedles.push_back(text::caseFolded(needle));
    std::vector<ArchivedMessage> messages;
    auto full = [&] { return limit >= 0 && static_cast<std::int64_t>(messages.size()) >= limit; };
    auto take = [&](const sqlite::Statement& row, bool checkNeedles) {
        ArchivedMessage message = readRow(row, root_).message;
        if ((!checkNeedles || containsEveryNeedle(message, foldedNeedles)) && (!admits || admits(message)))
            messages.push_back(std::move(message));
    };

    // Without texts, or with a page to fill: down the order, judging each row.
    if (foldedNeedles.empty() || limit >= 0) {
        NewestRows rows = orderedRows(handle_, filter, conditions, nullptr);
        std::int64_t walked = 0;
        bool more = true;
        while (!full() && (foldedNeedles.empty() || walked++ < rowsWalkedFirst) && (more = rows.next()))
            take(rows.row(), true);
        if (foldedNeedles.empty() || full() || !more)
            return messages;
        messages.clear();
    }
    // The texts are rare (or every match is wanted): their trigrams name the candidates.
    const std::vector<std::int64_t> candidates = searchCandidates(filter.needles);
    const bool sorted = limit < 0 || candidates.size() <= candidatesWorthSorting;
    NewestRows rows = orderedRows(handle_, filter, conditions, sorted ? &candidates : nullptr);
    while (!full() && rows.next()) {
        if (sorted || std::binary_search(candidates.begin(), candidates.end(), rows.row().integer(10)))
            take(rows.row(), false);
    }
    return messages;
}

// One index lookup per folder (a loose scan of the live-folder index), not a
// pass over every row.
std::int64_t ArchiveDatabase::liveCount(const std::string& folder)
{
    std::lock_guard guard(lock_);
    sqlite::Statement count(
        handle_, "SELECT count(*) FROM messages INDEXED BY messages_live_folder WHERE folder = ? AND deleted_at IS NULL");
    count.bind(1, folder);
    count.step();
    return count.integer(0);
}

std::vector<std::string> ArchiveDatabase::liveFolders()
{
    std::lock_guard guard(lock_);
    std::vector<std::string> folders;
    sqlite::Statement select(handle_,
        "WITH RECURSIVE live(folder) AS (SELECT (SELECT min(folder) FROM messages WHERE deleted_at IS NULL) UNION ALL "
        "SELECT (SELECT min(folder) FROM messages WHERE deleted_at IS NULL AND folder > live.folder) FROM live WHERE "
        "live.folder IS NOT NULL) SELECT folder FROM live WHERE folder IS NOT NULL");
    while (select.step())
        folders.push_back(select.text(0));
    return folders;
}

} // namespace velmora
