/*
 * Tests the batching writer that stores synced messages through a shared LocalArchiveStore and
 * reports each stored record to a handler. Each item carries a header and a folder progress mark,
 * plus its message bytes held in memory, staged in a file, or absent. The tests check that records
 * are stored in the order added, the resulting index counts, that slowly arriving messages are
 * batched together, and that a failed batch leaves the index empty and makes later calls throw.
 */
#include "archive/ArchiveWriter.h"
#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "platform/Error.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace velmora {
namespace {

using namespace velmora::testing;

// none stores only the header; held puts the bytes in item.data; staged appends them to a file
// staged by the store for that folder.
enum class Bytes { none, held, staged };

LocalArchiveStore::SyncedItem item(const LocalArchiveStore& store, std::int64_t uid, const std::string& folder,
    Bytes bytes)
{
    RemoteMessageHeader header {uid, folder, "m" + std::to_string(uid), "Ann", Date(1000)};
    // Every item carries the same progress mark; only the recorded highest UID is checked
    // afterwards.
    LocalArchiveStore::SyncedItem item {header, std::nullopt, LocalArchiveStore::FolderProgressMark {SyncMode::download, 7},
        std::nullopt};
    if (bytes == Bytes::held)
        item.data = rawMessage("m" + std::to_string(uid));
    if (bytes == Bytes::staged) {
        item.file.emplace(store.stagedMessageFile(folder));
        item.file->append(rawMessage("m" + std::to_string(uid)));
    }
    return item;
}

struct Stored {
    std::mutex lock;
    std::vector<std::string> subjects;

    // Appends under the lock, so handler calls and the reads made after drain do not race.
    ArchiveWriter::StoredHandler handler()
    {
        return [this](const ArchivedMessage& record) {
            std::lock_guard guard(lock);
            subjects.push_back(record.subject);
        };
    }
};

TEST(ArchiveWriter, StoresEveryMessageInTheOrderAddedWithItsFolderProgress)
{
    TempFolder folder;
    auto store = std::make_shared<LocalArchiveStore>(folder / "root");
    Stored stored;
    std::vector<std::string> expected;
    {
        // A queue of a few bytes: the writer and the adder take turns.
        ArchiveWriter writer(store, stored.handler(), 4096);
        for (std::int64_t uid = 1; uid <= 450; ++uid) {
            // uid % 3 cycles through none, held and staged, so 150 of the 450 items have no
            // message bytes.
            writer.add(item(*store, uid, "INBOX", static_cast<Bytes>(uid % 3)));
            expected.push_back("m" + std::to_string(uid));
        }
        writer.drain();
        EXPECT_EQ(stored.subjects, expected);
    }
    SQLiteProbe probe(folder / "root" / "archive.sqlite");
    // 300 is 450 minus the 150 header-only items, while all 450 enter message_search.
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE eml_path IS NOT NULL"), "300");
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search"), "450");
    // The recorded progress follows the last UID stored.
    EXPECT_EQ(probe.value("SELECT highest_uid FROM folder_sync_state"), "450");
    EXPECT_EQ(platform::readFile(folder / "root" / "messages" / "INBOX" / "449.eml"), rawMessage("m449"));
    // Every staged file was placed under its name; none is left behind.
    EXPECT_EQ(platform::listFolder(folder / "root" / "messages" / "INBOX", false).size(), 300u);
}

TEST(ArchiveWriter, MessagesThatTrickleInShareTheirBatches)
{
    // One message at a time, each stored faster than the next arrives: a
    // writer that took whatever was queued would sync and commit each alone.
    TempFolder folder;
    auto store = std::make_shared<LocalArchiveStore>(folder / "root");
    Stored stored;
    ArchiveWriter writer(store, stored.handler());
    for (std::int64_t uid = 1; uid <= 100; ++uid) {
        writer.add(item(*store, uid, "INBOX", Bytes::staged));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.drain();
    EXPECT_EQ(stored.subjects.size(), 100u);
    // 100 messages in at most 5 batches means at least 20 per batch on average.
    EXPECT_LE(writer.batchesWritten(), 5u);
}

TEST(ArchiveWriter, AFailedBatchIndexesNothingAndStopsTheWriting)
{
    TempFolder folder;
    auto store = std::make_shared<LocalArchiveStore>(folder / "root");
    // Opens the database first, so the schema exists and the counts below can be queried after the
    // failure.
    store->database();
    // The folder's directory cannot be made: a file stands at its name.
    platform::createFolder(folder / "root" / "messages");
    platform::atomicWrite(folder / "root" / "messages" / "Broken", "not a folder");
    Stored stored;
    ArchiveWriter writer(store, stored.handler());
    // Storing into "Broken" needs a directory where a plain file already stands.
    writer.add(item(*store, 1, "Broken", Bytes::held));
    EXPECT_THROW(writer.drain(), PlatformError);
    // After a failure the writer refuses new items and throws again on drain.
    EXPECT_THROW(writer.add(item(*store, 2, "INBOX", Bytes::held)), PlatformError);
    EXPECT_THROW(writer.drain(), PlatformError);
    EXPECT_TRUE(stored.subjects.empty());
    SQLiteProbe probe(folder / "root" / "archive.sqlite");
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages"), "0");
    // No folder progress is recorded either, because the failed batch is discarded as a whole.
    EXPECT_EQ(probe.value("SELECT count(*) FROM folder_sync_state"), "0");
}

} // namespace
} // namespace velmora
