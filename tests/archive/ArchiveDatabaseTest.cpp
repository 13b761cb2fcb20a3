/*
 * Exercises ArchiveDatabase against real SQLite files in a temporary folder. SQLiteProbe reads and
 * rewrites the raw tables to rebuild older layouts, to act as another process and to check what
 * was stored. Rows are keyed by folder and UID, may carry an .eml path, and are soft-deleted with
 * a deleted_at mark. Live rows are mirrored in message_search on the same rowid and key. The tests
 * cover upgrading each earlier layout, cached figures tied to a generation counter, per-folder
 * sync progress, merging upserts, soft deletion and revival, backups, failed opens and name-based
 * message ids.
 */
#include "archive/ArchiveDatabase.h"
#include "archive/ArchiveDatabaseError.h"
#include "archive/LocalArchiveStore.h"
#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora {
namespace {

using ::testing::ElementsAre;
using velmora::testing::SQLiteProbe;
using velmora::testing::subjects;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

// Builds a message through the shared fixture; the double date is what load sorts on, newest
// first.
ArchivedMessage record(const std::string& folder, const std::string& subject, double date)
{
    return velmora::testing::archivedMessage(folder, subject, date);
}

// Every test opens its own database file inside a fresh temporary folder.
class ArchiveDatabaseTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::filesystem::path file = folder / "archive.sqlite";

    // Writes an .eml under the temporary folder and returns its full path. The default text is 18
    // bytes (8 + 2 + 2 + 2 + 4), the size the statistics checks multiply by.
    std::string emlFile(const std::string& name, const std::string& bytes = "Subject: x\r\n\r\nbody")
    {
        writeFile(folder / name, bytes);
        return (folder / name).string();
    }
};

// Builds the oldest table shape by hand, without deleted_at, deduplication_key, size, message_id
// or linked_to, and with a non-unique folder,uid index. It then checks that one open reads the row
// and upgrades the layout in place.
TEST_F(ArchiveDatabaseTest, OpensAnIndexCreatedBeforeSoftDeletionAndKeysAndAddsBothColumns)
{
    {
        SQLiteProbe old(file);
        old.execute("CREATE TABLE messages (message_key TEXT PRIMARY KEY, uid INTEGER NOT NULL, folder TEXT NOT NULL, "
                    "subject TEXT NOT NULL, sender TEXT NOT NULL, date REAL NOT NULL, has_attachment INTEGER NOT NULL "
                    "DEFAULT 0, preview TEXT NOT NULL, eml_path TEXT)");
        old.execute("CREATE INDEX messages_folder_uid ON messages(folder, uid)");
        // The key joins folder and UID with a 0x1F byte; splitting the literal keeps the 7 from
        // being read as part of the hex escape.
        old.execute("INSERT INTO messages VALUES('INBOX\x1F" "7', 7, 'INBOX', 'Old', 'Bob', 100, 1, 'p', NULL)");
    }
    {
        ArchiveDatabase database(file);
        auto messages = database.load();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].subject, "Old");
        EXPECT_TRUE(messages[0].hasAttachment);
        // Columns missing from the old table read back as empty values.
        EXPECT_EQ(messages[0].deduplicationKey, std::nullopt);
        EXPECT_EQ(messages[0].id, ArchiveDatabase::messageID("INBOX\x1F" "7"));
        EXPECT_TRUE(database.contains("INBOX", 7));
    }
    // A second open finds everything current.
    ArchiveDatabase reopened(file);
    SQLiteProbe probe(file);
    EXPECT_THAT(probe.column("SELECT name FROM pragma_table_info('messages')"),
        ElementsAre("message_key", "uid", "folder", "subject", "sender", "date", "has_attachment", "preview",
            "eml_path", "deleted_at", "deduplication_key", "size", "message_id", "linked_to"));
    // The old index is replaced by a unique one that skips uid 0, so rows stored with uid 0, such
    // as imported ones, may share a folder.
    EXPECT_EQ(probe.value("SELECT sql FROM sqlite_master WHERE name = 'messages_folder_uid'"),
        "CREATE UNIQUE INDEX messages_folder_uid ON messages(folder, uid) WHERE uid != 0");
    // Write-ahead logging is on once the database has been opened.
    EXPECT_EQ(probe.value("PRAGMA journal_mode"), "wal");
}

// What the earlier releases wrote: no sync state (version 0), absolute file
// paths (versions 0 and 1), full-text rows left stale by repairs (0 to 2),
// word-based full-text rows and no sizes or ids in the rows (0 to 3), no
// mark of linked copies (0 to 5).
TEST_F(ArchiveDatabaseTest, OpensAnArchiveOfAnEarlierLayoutOnceAndKeepsEveryRow)
{
    // Each pass builds a current archive, strips it back to the given version through the probe,
    // then reopens it and checks the upgrade.
    for (int version : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(version);
        // Versions 4 and 5 already had the full-text rows, sizes and ids of today.
        const bool current = version >= 4;
        // Removing the file first makes each version start from an empty archive.
        std::filesystem::remove(file);
        {
            ArchiveDatabase database(file);
            database.upsert(record("INBOX", "Kept", 10), 4, emlFile("4.eml"));
            database.upsert(record("INBOX", "Moved", 9), 5, emlFile("5.eml"));
            database.upsert(record("INBOX", "Elsewhere", 8), 6, emlFile("6.eml"));
        }
        {
            SQLiteProbe old(file);
            // Dropping the kept figures forces statistics to be worked out again after the
            // upgrade, which is checked below.
            old.execute("DROP TABLE archive_figures");
            for (const char* index : {"messages_id", "messages_unique", "messages_eml_path", "messages_live_folder"})
                if (!current || std::string_view(index) == "messages_unique")
                    old.execute(std::string("DROP INDEX ") + index);
            old.execute("DROP INDEX messages_linked_to");
            // Every version here starts without linked_to and its index.
            old.execute("ALTER TABLE messages DROP COLUMN linked_to");
            if (current)
                old.execute("CREATE INDEX messages_unique ON messages(deduplication_key, date, has_attachment, size) "
                            "WHERE deleted_at IS NULL");
            if (!current) {
                old.execute("ALTER TABLE messages DROP COLUMN size");
                old.execute("ALTER TABLE messages DROP COLUMN message_id");
                old.execute("DROP TABLE message_search");
                // The older full-text table had separate subject, sender and preview columns,
                // filled from the rows as they stood.
                old.execute(
                    "CREATE VIRTUAL TABLE message_search USING fts5(message_key UNINDEXED, subject, sender, preview)");
                old.execute("INSERT INTO message_search(rowid, message_key, subject, sender, preview) SELECT rowid, "
                            "message_key, subject, sender, preview FROM messages");
            }
            if (version < 2) {
                // Before version 2 paths were absolute, so the temporary folder is prefixed to
                // each one: 4.eml becomes the folder path, a slash, then 4.eml.
                old.execute("UPDATE messages SET eml_path = '" + folder.path().string() + "/' || eml_path");
                // Written where the archive sat before it was moved: the account folder names the root.
                old.execute("UPDATE messages SET eml_path = '/old/place/accounts/" + folder.path().filename().string()
                    + "/5.eml' WHERE uid = 5");
            }
            // In every version one path points outside the root; it must load as no file.
            old.execute("UPDATE messages SET eml_path = '/etc/6.eml' WHERE uid = 6");
            if (!current) // the rebuilt full-text rows take the words of the row
                old.execute("UPDATE messages SET subject = 'Kept, repaired' WHERE uid = 4");
            // Version 0 had no sync-state table at all; later versions lacked only row_count.
            if (version == 0)
                old.execute("DROP TABLE folder_sync_state");
            else
                old.execute("ALTER TABLE folder_sync_state DROP COLUMN row_count");
            // The stamped version decides which upgrade steps the next open runs.
            old.execute("PRAGMA user_version = " + std::to_string(version));
        }
        ArchiveDatabase database(file);
        // Before version 4 the rebuilt rows show the subject edited on disk; from version 4 on
        // that edit is skipped and Kept remains.
        const std::string kept = current ? "Kept" : "Kept, repaired";
        auto loaded = database.load();
        ASSERT_EQ(subjects(loaded), (std::vector<std::string> {kept, "Moved", "Elsewhere"}));
        // Paths load as absolute paths under the archive root, including 5.eml, whose stored path
        // named an earlier place through the account folder.
        EXPECT_EQ(loaded[0].emlPath, (folder / "4.eml").string());
        EXPECT_EQ(loaded[1].emlPath, (folder / "5.eml").string());
        EXPECT_EQ(loaded[2].emlPath, std::nullopt) << "a path outside the root names no file";
        EXPECT_TRUE(database.rawMessageExists("INBOX", 4));
        EXPECT_FALSE(database.rawMessageExists("INBOX", 6));
        // The only missing file is row 6's, whose path named nothing inside the root.
        EXPECT_EQ(database.missingFileCount(), 1);
        if (version == 0) {
            EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download), std::nullopt) << "walked in full once";
        }
        // Recording works on the upgraded sync-state table in every version, including version 0,
        // where the table had been dropped.
        database.recordFolderSyncState("INBOX", SyncMode::download, {7, 5, 4});
        EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download), (FolderSyncState {7, 5, 4, 0, 3}));
        // Found by the repaired words, by its id, with its file's size.
        MessageRowFilter repaired;
        // The needle is upper case and still matches against the rebuilt search rows, which hold
        // the edited words for the older versions.
        repaired.needles = {current ? "KEPT" : "KEPT, REP"};
        EXPECT_THAT(subjects(database.newest(repaired, {}, -1)), ElementsAre(kept));
        // The message_id column was dropped for the older versions, so this lookup by id shows
        // that the upgrade filled it in.
        ASSERT_TRUE(database.message(loaded[1].id));
        EXPECT_EQ(database.message(loaded[1].id)->subject, "Moved");
        SQLiteProbe probe(file);
        // Every starting version ends at layout 6.
        EXPECT_EQ(probe.value("PRAGMA user_version"), "6");
        EXPECT_EQ(probe.value("SELECT count(linked_to) FROM messages"), "0");
        EXPECT_THAT(probe.value("SELECT sql FROM sqlite_master WHERE name = 'messages_unique'"),
            ::testing::HasSubstr("size, linked_to)"));
        // The figures are worked out afresh, then kept.
        EXPECT_EQ(database.statistics().storedMessages, 3);
        // Working out the figures once stamps them with the current generation, so later reads can
        // serve the kept values.
        EXPECT_EQ(probe.value("SELECT figures_generation = generation FROM archive_figures"), "1");
        // Stored paths end up relative to the root; the one outside the root is left as it was
        // written.
        EXPECT_EQ(probe.value("SELECT group_concat(eml_path, ' ') FROM (SELECT eml_path FROM messages ORDER BY uid)"),
            "4.eml 5.eml /etc/6.eml");
        EXPECT_EQ(probe.value("SELECT group_concat(ifnull(size, 'none'), ' ') FROM (SELECT size FROM messages ORDER "
                              "BY uid)"),
            current ? "18 18 18" : "18 18 none"); // version 4 kept the size it read before the path changed
        // Every search row sits on its message's rowid and key and holds the lowered subject,
        // sender, preview and folder joined by spaces.
        EXPECT_EQ(probe.value("SELECT count(*) FROM message_search s JOIN messages m ON m.rowid = s.rowid AND "
                              "s.message_key = m.message_key WHERE s.text = lower(m.subject || ' ' || m.sender || ' ' "
                              "|| m.preview || ' ' || m.folder)"),
            "3");
    }
}

TEST_F(ArchiveDatabaseTest, ALongUpgradeIsToldBeforeItStarts)
{
    // The check only reads: a missing file answers false and is not created.
    EXPECT_FALSE(ArchiveDatabase::needsLongUpgrade(file)) << "no index yet";
    EXPECT_FALSE(std::filesystem::exists(file)) << "and none is made";
    {
        ArchiveDatabase database(file);
        EXPECT_FALSE(ArchiveDatabase::needsLongUpgrade(file)) << "an empty index of an earlier release is quick";
        database.upsert(record("INBOX", "Kept", 10), 4, emlFile("4.eml"));
    }
    EXPECT_FALSE(ArchiveDatabase::needsLongUpgrade(file));
    // Stamping version 3 on a file with a row makes the next open a long upgrade.
    SQLiteProbe(file).execute("PRAGMA user_version = 3");
    EXPECT_TRUE(ArchiveDatabase::needsLongUpgrade(file));

    int told = 0;
    // The store calls this hook once, before the long upgrade starts; the counter checks that.
    LocalArchiveStore::layoutUpgradeNotice() = [&] { ++told; };
    {
        LocalArchiveStore store(folder.path());
        EXPECT_EQ(store.load().size(), 1u);
    }
    // Cleared before told goes out of scope, since the hook captures it by reference.
    LocalArchiveStore::layoutUpgradeNotice() = nullptr;
    EXPECT_EQ(told, 1);
    EXPECT_FALSE(ArchiveDatabase::needsLongUpgrade(file)) << "once";
}

TEST_F(ArchiveDatabaseTest, KeptFiguresServeUntilTheRowsChangeInThisProcessOrAnother)
{
    ArchiveDatabase database(file);
    ArchivedMessage first = record("INBOX", "First", 10);
    // Two rows share a deduplication key, so stored counts 3 while unique counts 2.
    first.deduplicationKey = "message-id:<same@example.org>";
    ArchivedMessage copy = record("Archive", "First", 10);
    copy.deduplicationKey = first.deduplicationKey;
    database.upsert(first, 1, emlFile("1.eml"));
    database.upsert(copy, 1, emlFile("2.eml"));
    database.upsert(record("INBOX", "Other", 20), 2, emlFile("3.eml"));
    // Also checks stored bytes: 18 for each stored row's default .eml.
    auto expect = [&](std::int64_t stored, std::int64_t unique) {
        ArchiveStatistics statistics = database.statistics();
        EXPECT_EQ(statistics.storedMessages, stored);
        EXPECT_EQ(statistics.uniqueMessages, unique);
        EXPECT_EQ(database.storedFileBytes(), 18 * stored);
    };
    expect(3, 2);
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT figures_generation = generation FROM archive_figures"), "1");
    // Kept figures are read as they are: no pass over the rows.
    probe.execute("UPDATE archive_figures SET unique_messages = 99");
    EXPECT_EQ(database.statistics().uniqueMessages, 99);

    // Deleting through this database moves the generation on, so the figures are worked out again:
    // 2 stored, still 2 unique.
    database.deleteMessages({copy});
    expect(2, 2);
    // updateDate on 3.eml moves Other from 20 to Date(5), below First's 10, so it becomes the
    // oldest.
    database.updateDate(Date(5), emlFile("3.eml"));
    EXPECT_EQ(database.statistics().oldestDate, Date(5));
    // Another process's change counts the generation up in its transaction, as this one's does.
    probe.execute("BEGIN");
    probe.execute("UPDATE messages SET deleted_at = 1 WHERE uid = 2");
    probe.execute("UPDATE archive_figures SET generation = generation + 1");
    probe.execute("COMMIT");
    expect(1, 1);
    // Replacing the rows with nothing leaves no rows, so there is no oldest date either.
    database.replaceAll({});
    expect(0, 0);
    EXPECT_EQ(database.statistics().oldestDate, std::nullopt);
}

// Another process (a sync) writing while a command opens the archive: a
// current index opens without waiting, one to be upgraded waits for the
// commit. Neither open may fail, or the command would run without an index.
TEST_F(ArchiveDatabaseTest, OpensWhileAnotherProcessIsWriting)
{
    { ArchiveDatabase created(file); }
    // BEGIN IMMEDIATE takes the write lock and holds it until COMMIT while the reader opens.
    SQLiteProbe writer(file);
    writer.execute("BEGIN IMMEDIATE");
    writer.execute("UPDATE archive_figures SET generation = generation + 1");
    // A current index opens and reads without waiting for the writer.
    EXPECT_NO_THROW({ ArchiveDatabase reader(file); EXPECT_TRUE(reader.load().empty()); });
    // Stamped inside the same transaction, the old version makes the next open an upgrade that has
    // to write.
    writer.execute("PRAGMA user_version = 4");
    writer.execute("COMMIT");

    writer.execute("BEGIN IMMEDIATE");
    writer.execute("UPDATE archive_figures SET generation = generation + 1");
    // The commit arrives 300 ms later on another thread, so the upgrading open must wait for the
    // lock instead of failing.
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        writer.execute("COMMIT");
    });
    EXPECT_NO_THROW({ ArchiveDatabase upgraded(file); });
    // Joining first ensures the writer's transaction has ended before the version is read.
    commit.join();
    // The waiting open upgraded version 4 to 6.
    EXPECT_EQ(SQLiteProbe(file).value("PRAGMA user_version"), "6");
}

TEST_F(ArchiveDatabaseTest, FolderProgressRisesOnlyWithItsRowsAndOnlyInItsGeneration)
{
    ArchiveDatabase database(file);
    // Each upsert carries download-mode progress for the given generation, written in the same
    // batch as its row.
    auto upsertAdvancing = [&](const std::string& subject, std::int64_t uid, std::int64_t uidValidity) {
        database.upsertBatch({{record("INBOX", subject, 1), uid, emlFile(std::to_string(uid) + ".eml"),
            std::pair {SyncMode::download, uidValidity}}});
    };
    upsertAdvancing("a", 3, 7);
    upsertAdvancing("b", 2, 7);
    // After uids 3 and then 2 in generation 7, the highest UID stays 3; a smaller uid does not
    // lower it.
    EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download), (FolderSyncState {7, 0, 3, 0}));
    EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::headersOnly), std::nullopt) << "each mode keeps its own";
    // A row written under generation 8 leaves generation 7's progress at 3.
    upsertAdvancing("c", 9, 8);
    EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download)->highestUID, 3) << "another generation";
    database.replaceAll({});
    EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download), std::nullopt) << "a cleared index walks again";
}

TEST_F(ArchiveDatabaseTest, UpsertOfTheSameFolderAndUIDKeepsOneRowAndAHeaderOnlyUpdateKeepsPathAndKey)
{
    ArchiveDatabase database(file);
    std::string path = emlFile("9.eml");
    ArchivedMessage full = record("INBOX", "Full", 50);
    full.deduplicationKey = "message-id:<a@b>";
    full.hasAttachment = true;
    full.preview = "Tickets attached";
    database.upsert(full, 9, path);
    std::filesystem::remove(path); // in the Bin: the soft delete stays
    // The row is soft-deleted, and its file is already gone.
    database.deleteMessages({full});
    ASSERT_TRUE(database.load().empty());

    ArchivedMessage header = record("INBOX", "Header", 60);
    // A header-only upsert on INBOX uid 9 brings back the same row instead of adding a second one.
    database.upsert(header, 9, std::nullopt);

    auto messages = database.load();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].subject, "Header");
    // The path is kept even though its file no longer exists.
    EXPECT_EQ(messages[0].emlPath, path);
    EXPECT_EQ(messages[0].deduplicationKey, "message-id:<a@b>");
    // Only the file can tell these; a header must not overwrite them.
    EXPECT_TRUE(messages[0].hasAttachment);
    EXPECT_EQ(messages[0].preview, "Tickets attached");
    EXPECT_TRUE(database.contains("INBOX", 9));
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages"), "1");
    // The search text is rebuilt from the merged row: the new subject, the kept preview and the
    // folder.
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search WHERE text GLOB 'header *tickets attached inbox'"), "1");
}

TEST_F(ArchiveDatabaseTest, LoadListsNewestFirstAndStoresUIDsBeyondThirtyOneBits)
{
    ArchiveDatabase database(file);
    EXPECT_TRUE(database.load().empty());
    database.upsert(record("INBOX", "middle", 200), 1, std::nullopt);
    // 4294967295 is the largest 32-bit UID; contains finds it by its full value and not by
    // 2147483647, the largest signed 32-bit number.
    database.upsert(record("INBOX", "newest", 300), 4294967295, std::nullopt);
    // Stored with uid 0, it still sorts by date and comes last.
    database.upsert(record("Imported", "oldest", 100), 0, std::nullopt);
    EXPECT_THAT(subjects(database.load()), ElementsAre("newest", "middle", "oldest"));
    EXPECT_TRUE(database.contains("INBOX", 4294967295));
    EXPECT_FALSE(database.contains("INBOX", 2147483647));
    EXPECT_FALSE(database.contains("Sent", 1));
}

TEST_F(ArchiveDatabaseTest, SoftDeleteByPathMarksEveryRowOfThatFile)
{
    ArchiveDatabase database(file);
    std::string shared = emlFile("shared.eml");
    ArchivedMessage inbox = record("INBOX", "copy in inbox", 10);
    ArchivedMessage archive = record("Archive", "copy in archive", 20);
    database.upsert(inbox, 1, shared);
    database.upsert(archive, 2, shared);
    database.upsert(record("INBOX", "other", 30), 3, emlFile("other.eml"));
    // With the file gone before the delete, the rows stay soft-deleted when loading.
    std::filesystem::remove(shared);

    // The message's path selects the rows, so both rows on shared.eml are marked, whatever their
    // folders.
    inbox.emlPath = shared;
    database.deleteMessages({inbox});

    EXPECT_THAT(subjects(database.load()), ElementsAre("other"));
    EXPECT_FALSE(database.contains("Archive", 2));
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages WHERE deleted_at IS NOT NULL"), "2");
    // Soft-deleted rows lose their search rows; only other's remains.
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search"), "1");
}

TEST_F(ArchiveDatabaseTest, SoftDeleteWithoutAFileMatchesTheKeyOrFolderSubjectSenderAndDate)
{
    ArchiveDatabase database(file);
    ArchivedMessage imported = record("Imported", "imported", 10);
    ArchivedMessage headerOnly = record("INBOX", "header only", 20);
    database.upsert(imported, 0, std::nullopt);
    database.upsert(headerOnly, 5, std::nullopt);
    // kept differs in subject and date, so matching by fields leaves it alone.
    database.upsert(record("INBOX", "kept", 30), 6, std::nullopt);

    // headerOnly's id is not its row key, so the row is found by its fields.
    database.deleteMessages({imported, headerOnly});
    EXPECT_THAT(subjects(database.load()), ElementsAre("kept"));
}

TEST_F(ArchiveDatabaseTest, LoadRevivesASoftDeletedRowWhoseFileIsBack)
{
    ArchiveDatabase database(file);
    std::string restored = emlFile("restored.eml");
    std::string gone = emlFile("gone.eml");
    ArchivedMessage back = record("INBOX", "back", 10);
    back.emlPath = restored;
    ArchivedMessage missing = record("INBOX", "missing", 20);
    missing.emlPath = gone;
    database.upsert(back, 1, restored);
    database.upsert(missing, 2, gone);
    // Both rows are soft-deleted while both files still exist.
    database.deleteMessages({back, missing});
    // Only missing's file is then removed.
    std::filesystem::remove(gone);

    // Load brings back the row whose file exists, and restores its search row under its key.
    EXPECT_THAT(subjects(database.load()), ElementsAre("back"));
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT message_key FROM message_search WHERE text GLOB 'back*'"),
        "INBOX\x1F" "1");
    // Both rows stay in the table; the missing one is only hidden.
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages"), "2");
    EXPECT_TRUE(database.rawMessageExists("INBOX", 1));
    EXPECT_FALSE(database.contains("INBOX", 2));
}

TEST_F(ArchiveDatabaseTest, RawMessageExistsOnlyForALiveSearchableRowWithACompleteFile)
{
    ArchiveDatabase database(file);
    database.upsert(record("INBOX", "whole", 1), 1, emlFile("1.eml"));
    database.upsert(record("INBOX", "file removed", 2), 2, emlFile("2.eml"));
    database.upsert(record("INBOX", "not searchable", 3), 3, emlFile("3.eml"));
    // A zero-byte file does not count as a complete file.
    database.upsert(record("INBOX", "empty file", 4), 4, emlFile("4.eml", ""));
    database.upsert(record("INBOX", "header only", 5), 5, std::nullopt);
    std::filesystem::remove(folder / "2.eml");
    // Removes only row 3's search row; char(31) builds the same 0x1F separator used in keys.
    SQLiteProbe(file).execute("DELETE FROM message_search WHERE message_key = 'INBOX' || char(31) || '3'");

    EXPECT_TRUE(database.rawMessageExists("INBOX", 1));
    // Each uid lacks one thing: 2 its file, 3 its search row, 4 a non-empty file, 5 a path, 6 a
    // row at all.
    for (std::int64_t uid : {2, 3, 4, 5, 6})
        EXPECT_FALSE(database.rawMessageExists("INBOX", uid)) << "uid " << uid;
    // contains still finds row 3 without its search row.
    EXPECT_TRUE(database.contains("INBOX", 3));
}

TEST_F(ArchiveDatabaseTest, SearchRowsWrittenOnOtherRowidsAreRealignedOnOpen)
{
    {
        ArchiveDatabase database(file);
        database.upsert(record("INBOX", "first", 1), 1, emlFile("1.eml"));
        database.upsert(record("INBOX", "second", 2), 2, emlFile("2.eml"));
        database.upsert(record("INBOX", "third", 3), 3, std::nullopt);
    }
    {
        // As an index written by a release that let FTS5 number its rows.
        SQLiteProbe probe(file);
        // Copies the search rows onto rowids 100 higher, then deletes the originals, so none sits
        // on its message's rowid.
        probe.execute("INSERT INTO message_search(rowid, message_key, text) SELECT rowid + 100, message_key, text FROM "
                      "message_search");
        probe.execute("DELETE FROM message_search WHERE rowid < 100");
        // Adds an extra row whose key matches no message.
        probe.execute("INSERT INTO message_search(message_key, text) VALUES('gone', 'x y z')");
    }
    // Reopening realigns the table: the orphan goes, and the three rows return to their messages'
    // rowids, as the counts below show.
    ArchiveDatabase database(file);
    EXPECT_TRUE(database.rawMessageExists("INBOX", 1));
    EXPECT_TRUE(database.rawMessageExists("INBOX", 2));
    // After realignment, an upsert still replaces row 2's search row instead of adding a second
    // one.
    database.upsert(record("INBOX", "second again", 2), 2, std::nullopt);
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search"), "3");
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search s JOIN messages m ON m.rowid = s.rowid AND "
                          "m.message_key = s.message_key"),
        "3");
    EXPECT_EQ(probe.value("SELECT message_key FROM message_search WHERE text GLOB 'third*'"),
        "INBOX\x1F" "3");
}

TEST_F(ArchiveDatabaseTest, AFailedUpsertRollsBackItsRow)
{
    ArchiveDatabase database(file);
    // With the search table gone, every upsert fails inside its transaction.
    SQLiteProbe(file).execute("DROP TABLE message_search");
    EXPECT_THROW(database.upsert(record("INBOX", "lost", 1), 1, std::nullopt), ArchiveDatabaseError);
    // The insert into messages is rolled back together with the failed search write.
    EXPECT_EQ(SQLiteProbe(file).value("SELECT count(*) FROM messages"), "0");
    // The folder's progress goes with its row.
    EXPECT_THROW(database.upsertBatch({{record("INBOX", "lost", 1), 1, std::nullopt, std::pair {SyncMode::download, 7}}}),
        ArchiveDatabaseError);
    EXPECT_EQ(database.folderSyncState("INBOX", SyncMode::download), std::nullopt);
}

TEST_F(ArchiveDatabaseTest, ReplaceAllEmptiesBothTablesIncludingSoftDeletedRows)
{
    ArchiveDatabase database(file);
    ArchivedMessage deleted = record("INBOX", "deleted", 1);
    database.upsert(deleted, 1, std::nullopt);
    database.deleteMessages({deleted});
    database.upsert(record("INBOX", "live", 2), 2, emlFile("2.eml"));

    // replaceAll drops the soft-deleted rows too, and writes the new message with uid 0 and no
    // path.
    database.replaceAll({record("Imported", "only", 3)});
    EXPECT_THAT(subjects(database.load()), ElementsAre("only"));
    SQLiteProbe probe(file);
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages"), "1");
    EXPECT_EQ(probe.value("SELECT uid || '/' || ifnull(eml_path, 'none') FROM messages"), "0/none");
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search"), "1");
}

// A repair rewrites every row of the file, and the full-text rows with them,
// so search finds the repaired words.
TEST_F(ArchiveDatabaseTest, UpdatesRewriteEveryRowOfAPathAndItsSearchRow)
{
    ArchiveDatabase database(file);
    std::string path = emlFile("1.eml");
    database.upsert(record("INBOX", "old", 1), 1, path);
    // One file in two folders: each update by path touches both rows.
    database.upsert(record("Archive", "old", 1), 1, path);
    database.updateDate(Date(500), path);
    database.updateDeduplicationKey("sha256:abc", path);
    auto messages = database.load();
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& message : messages) {
        EXPECT_EQ(message.date, Date(500));
        EXPECT_EQ(message.deduplicationKey, "sha256:abc");
    }
    // Passing nullopt for the deduplication key clears the one set above.
    database.updateMetadata("Tu peux m'aider à changer le visage d'Ixelles", "Carl", Date(600), "new preview",
        std::nullopt, path);
    messages = database.load();
    EXPECT_THAT(subjects(messages), ElementsAre("Tu peux m'aider à changer le visage d'Ixelles",
        "Tu peux m'aider à changer le visage d'Ixelles"));
    EXPECT_EQ(messages[0].deduplicationKey, std::nullopt);
    // Both search rows carry the new words, in lower case.
    EXPECT_EQ(SQLiteProbe(file).value(
                  "SELECT count(*) FROM message_search WHERE text GLOB '*ixelles carl new preview *'"),
        "2");
}

TEST_F(ArchiveDatabaseTest, BackupWritesAConsistentCopyAndFailsWithItsTextWhenUnwritable)
{
    ArchiveDatabase database(file);
    database.upsert(record("INBOX", "kept in backup", 1), 1, std::nullopt);
    // The copy opens as a database of its own and holds the row written just before.
    database.backup(folder / "copy.sqlite");
    EXPECT_EQ(SQLiteProbe(folder / "copy.sqlite").value("SELECT subject FROM messages"), "kept in backup");

    // A regular file where a folder should be: unwritable whatever the privileges.
    writeFile(folder / "not-a-folder", "x");
    try {
        database.backup(folder / "not-a-folder" / "copy.sqlite");
        FAIL() << "backup below a regular file succeeded";
    } catch (const ArchiveDatabaseError& error) {
        // The failure reports openFailed together with its own text.
        EXPECT_EQ(error.kind(), ArchiveDatabaseError::Kind::openFailed);
        EXPECT_EQ(error.description(), "Could not open the snapshot database.");
    }
}

TEST_F(ArchiveDatabaseTest, AFileThatIsNotAnIndexFailsTheOpen)
{
    // 4096 bytes of x are not a SQLite database, so the open throws.
    writeFile(file, std::string(4096, 'x'));
    EXPECT_THROW(ArchiveDatabase database(file), ArchiveDatabaseError);
    // A file in a folder that does not exist cannot be created, so this open throws too.
    EXPECT_THROW(ArchiveDatabase database(folder / "missing-folder" / "archive.sqlite"), ArchiveDatabaseError);
}

TEST(MessageIdentity, IdsFromKeysAreNameBasedAndStable)
{
    UUID id = ArchiveDatabase::messageID("INBOX\x1F" "42");
    // Computed independently: SHA-256 of the key, version 8, RFC 4122 variant.
    EXPECT_EQ(id.text(), "8EE25573-02A5-8301-A05B-62EB9B9A8308");
    // The high nibble of byte 6 is the version, 8.
    EXPECT_EQ(id.bytes()[6] >> 4, 8);
    // The top two bits of byte 8 are binary 10, the variant.
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    EXPECT_NE(ArchiveDatabase::messageID("INBOX\x1F" "43"), id);

    // A key that is already a UUID text is parsed back to that UUID, in either letter case,
    // instead of being hashed.
    UUID imported = UUID::random();
    EXPECT_EQ(ArchiveDatabase::messageID(imported.text()), imported);
    EXPECT_EQ(ArchiveDatabase::messageID("8ee25573-02a5-8301-a05b-62eb9b9a8308"), id);
}

} // namespace
} // namespace velmora
