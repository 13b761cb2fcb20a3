#include "BenchmarkArchive.h"

#include "archive/ArchiveDatabase.h"
#include "archive/LocalArchiveStore.h"
#include "content/EmailContent.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>

namespace velmora::bench {
namespace {

constexpr size_t messageSize = 20 * 1024;

// An index of `count` imported rows, written in one transaction.
std::unique_ptr<ArchiveDatabase> filledIndex(const platform::Path& file, std::int64_t count)
{
    auto database = std::make_unique<ArchiveDatabase>(file);
    std::vector<ArchivedMessage> records;
    for (std::int64_t uid = 1; uid <= count; ++uid)
        records.push_back(indexRecord("Imported", uid));
    database->replaceAll(records);
    return database;
}

// The whole cost of archiving one downloaded message: the .eml written,
// synced and renamed, the parsing, and the index transaction.
void BM_SaveRawMessage(benchmark::State& state)
{
    ScratchFolder folder;
    LocalArchiveStore store(folder.path() / "root");
    std::int64_t uid = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RemoteMessage message = remoteMessage("INBOX", ++uid, messageSize);
        state.ResumeTiming();
        benchmark::DoNotOptimize(store.saveRawMessage(message));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(messageSize));
}
BENCHMARK(BM_SaveRawMessage)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

// Its parts, to see where the time goes.
void BM_SaveRawMessageParse(benchmark::State& state)
{
    RemoteMessage message = remoteMessage("INBOX", 1, messageSize);
    for (auto _ : state) {
        benchmark::DoNotOptimize(EmailContent::metadata(message.data, message.header.date));
        benchmark::DoNotOptimize(EmailContent::hasAttachment(message.data));
        benchmark::DoNotOptimize(EmailPreview::firstLine(message.data));
        benchmark::DoNotOptimize(EmailContent::deduplicationKey(message.data));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveRawMessageParse)->Unit(benchmark::kMicrosecond);

void BM_SaveRawMessageFileWrite(benchmark::State& state)
{
    ScratchFolder folder;
    std::string bytes = mailBytes(1, messageSize);
    std::int64_t uid = 0;
    for (auto _ : state)
        platform::atomicWrite(folder.path() / (std::to_string(++uid) + ".eml"), bytes);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaveRawMessageFileWrite)->Unit(benchmark::kMillisecond)->MinTime(1)->UseRealTime();

void BM_Upsert(benchmark::State& state)
{
    ScratchFolder folder;
    ArchiveDatabase database(folder.path() / "archive.sqlite");
    std::int64_t uid = 0;
    for (auto _ : state) {
        ++uid;
        database.upsert(indexRecord("INBOX", uid), uid, (folder.path() / "messages/INBOX" / (std::to_string(uid) + ".eml")).string());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Upsert)->Unit(benchmark::kMicrosecond)->MinTime(1)->UseRealTime();

// An upsert into an index that already holds 100,000 rows: the full-text row
// is found by rowid, so the cost does not grow with the archive.
void BM_UpsertIntoLargeIndex(benchmark::State& state)
{
    ScratchFolder folder;
    auto database = filledIndex(folder.path() / "archive.sqlite", state.range(0));
    std::int64_t uid = 0;
    for (auto _ : state) {
        ++uid;
        database->upsert(indexRecord("INBOX", uid), uid, (folder.path() / "messages/INBOX" / (std::to_string(uid) + ".eml")).string());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpsertIntoLargeIndex)->Arg(100'000)->Unit(benchmark::kMicrosecond)->MinTime(1)->UseRealTime();

// What finding the full-text row by message_key (UNINDEXED in FTS5) costs at
// that size, against finding it by rowid.
void BM_SearchRowLookup(benchmark::State& state)
{
    ScratchFolder folder;
    filledIndex(folder.path() / "archive.sqlite", 100'000);
    sqlite3* handle = nullptr;
    sqlite3_open((folder.path() / "archive.sqlite").c_str(), &handle);
    const char* sql = state.range(0) ? "SELECT 1 FROM message_search WHERE rowid = ?"
                                     : "SELECT 1 FROM message_search WHERE message_key = ?";
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr);
    std::int64_t row = 0;
    for (auto _ : state) {
        row = row % 100'000 + 1;
        if (state.range(0))
            sqlite3_bind_int64(statement, 1, row);
        else
            sqlite3_bind_text(statement, 1, "not-there", -1, SQLITE_STATIC);
        benchmark::DoNotOptimize(sqlite3_step(statement));
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    state.SetLabel(state.range(0) ? "by rowid" : "by message_key");
}
BENCHMARK(BM_SearchRowLookup)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Loading an index of 100,000 rows (the whole table, newest first).
// Opening an existing index, as every command does: on a consistent archive
// no statement may read a whole table.
void BM_OpenIndex(benchmark::State& state)
{
    ScratchFolder folder;
    filledIndex(folder.path() / "archive.sqlite", state.range(0)).reset();
    for (auto _ : state)
        benchmark::DoNotOptimize(ArchiveDatabase(folder.path() / "archive.sqlite"));
}
BENCHMARK(BM_OpenIndex)->Arg(200'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadIndex(benchmark::State& state)
{
    ScratchFolder folder;
    auto database = filledIndex(folder.path() / "archive.sqlite", state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(database->load());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadIndex)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace velmora::bench
