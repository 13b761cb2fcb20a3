/*
 * Drives LocalArchiveStore against a temporary root through the StoreTest fixture and checks both
 * the files it writes and the SQLite index, read back with SQLiteProbe. Saves put a raw message at
 * messages/<folder pieces>/<uid>.eml and index its parsed metadata; header-only saves, generation
 * changes, imports, deletes, clears, repairs and disk usage are each traced end to end. Further
 * tests cover file permissions, the sweeping of crash leftovers, and a store whose index cannot
 * open and so keeps its list in archive.json. The last test covers copying a legacy single-archive
 * layout into a per-account root.
 */
#include "archive/ArchiveDatabaseError.h"
#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "archive/StoreFixture.h"
#include "archive/TestBin.h"
#include "content/EmailContent.h"
#include "platform/Error.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <sys/stat.h>

namespace velmora {
namespace {

using ::testing::ElementsAre;
using namespace velmora::testing;

using LocalArchiveStoreTest = StoreTest;

TEST_F(LocalArchiveStoreTest, SavedMessageIsWrittenToItsFolderAndIndexed)
{
    RemoteMessage message = remoteMessage("[Gmail]/Sent Mail", 1234, "Hello");
    // A multipart body with a text part and a PDF attachment, so the preview and attachment flag
    // come from parsing, not from the header summary.
    message.data = "From: Ann <ann@example.com>\r\nSubject: Hello\r\nDate: Tue, 07 May 2024 08:00:00 +0000\r\n"
                   "Message-ID: <Hello@Example.COM>\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                   "--b\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n--b\r\nContent-Type: application/pdf\r\n"
                   "Content-Disposition: attachment; filename=a.pdf\r\n\r\n%PDF\r\n--b--\r\n";

    ArchivedMessage record = store.saveRawMessage(message);

    // The folder's '/' becomes nested directories, and the file is named after the UID.
    platform::Path file = root / "messages" / "[Gmail]" / "Sent Mail" / "1234.eml";
    EXPECT_EQ(platform::readFile(file), message.data);
    // The id is derived from folder, a 0x1F separator and the UID; the literal is split so the hex
    // escape does not swallow the digits that follow.
    EXPECT_EQ(record.id, ArchiveDatabase::messageID("[Gmail]/Sent Mail\x1F" "1234"));
    EXPECT_EQ(record.subject, "Hello");
    EXPECT_EQ(record.sender, "Ann <ann@example.com>");
    // The Date: header's instant, not the summary's date.
    EXPECT_EQ(record.date, Date(1715068800)); // from the Date: field, not the header summary
    EXPECT_EQ(record.folder, "[Gmail]/Sent Mail");
    EXPECT_TRUE(record.hasAttachment);
    // The first line of the text part; the attachment adds nothing to it.
    EXPECT_EQ(record.preview, "See the file.");
    EXPECT_EQ(record.emlPath, file.string());
    // The Message-ID keeps its local part's case while the domain is lowercased.
    EXPECT_EQ(record.deduplicationKey, "message-id:<Hello@example.com>");
    // load returns exactly the record the save returned.
    EXPECT_THAT(store.load(), ElementsAre(record));
    EXPECT_TRUE(store.database()->rawMessageExists("[Gmail]/Sent Mail", 1234));
}

std::filesystem::perms modeOf(const platform::Path& path)
{
    // Masked to the rwx bits so that set-id or sticky bits cannot upset the comparisons.
    return std::filesystem::status(path).permissions() & std::filesystem::perms::all;
}

TEST_F(LocalArchiveStoreTest, AnArchiveIsPrivateWhateverTheUmaskAndOneWrittenBeforeIsTightenedOnOpen)
{
    using std::filesystem::perms;
    // Under 022, new files would otherwise be readable by group and others.
    mode_t previous = ::umask(022);
    store.saveRawMessage(remoteMessage("INBOX", 1, "Private"));
    platform::Path snapshot = store.snapshotForPruning(true);
    // As an earlier version left them under umask 022.
    std::filesystem::permissions(root, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read
        | perms::others_exec);
    // The root and the index are widened by hand to mimic files left by an earlier layout.
    std::filesystem::permissions(root / "archive.sqlite", perms::owner_read | perms::owner_write | perms::group_read
        | perms::others_read);

    // A second store on the same root, so tightening must happen when it opens or writes.
    LocalArchiveStore reopened(root);
    reopened.saveRawMessage(remoteMessage("INBOX", 2, "Also private"));
    ::umask(previous);

    // The root, index, WAL, new message file and snapshot all end up owner-only, whatever the
    // umask.
    EXPECT_EQ(modeOf(root), perms::owner_all);
    EXPECT_EQ(modeOf(root / "archive.sqlite"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(modeOf(root / "archive.sqlite-wal"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(modeOf(root / "messages" / "INBOX" / "2.eml"), perms::owner_read | perms::owner_write);
    EXPECT_EQ(modeOf(snapshot), perms::owner_read | perms::owner_write);
}

// What a crash leaves of a write goes once it is old enough to belong to no
// write in progress: the side files' leftovers when the archive is opened, a
// folder's when the archive next writes into that folder.
TEST_F(LocalArchiveStoreTest, LeftoverTemporaryFilesAreSweptWhenOldEnough)
{
    // One hour back, so that these files count as too old to belong to a write in progress.
    const auto aged = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    // Writes a stub file and backdates it when asked; returns the path for later checks.
    auto plant = [&](const platform::Path& file, bool old) {
        writeFile(file, "half");
        if (old)
            std::filesystem::last_write_time(file, aged);
        return file;
    };
    const platform::Path inbox = root / "messages" / "INBOX";
    const platform::Path oldSide = plant(root / ".folders.json.tmp-a1B2c3", true);
    const platform::Path youngSide = plant(root / ".review.json.tmp-Zz9Yy8", false);
    const platform::Path oldIncoming = plant(inbox / ".incoming.tmp-Qw3rTy", true);
    const platform::Path oldMessage = plant(inbox / ".4.eml.tmp-0aB1cD", true);
    const platform::Path youngIncoming = plant(inbox / ".incoming.tmp-Yo0ung", false);
    // Each of these misses the swept pattern (dot, name, ".tmp-", six characters): no dot or
    // marker, nothing before ".tmp-", or a three-character suffix.
    const platform::Path lookAlikes[] = {plant(inbox / "5.eml", true), plant(inbox / ".tmp-abcdef", true),
        plant(inbox / ".x.tmp-abc", true)};

    // Opening sweeps only old side files at the root; folder leftovers wait for a write into that
    // folder.
    LocalArchiveStore reopened(root);
    EXPECT_FALSE(platform::pathExists(oldSide));
    EXPECT_TRUE(platform::pathExists(youngSide));
    EXPECT_TRUE(platform::pathExists(oldIncoming)) << "a folder is swept when it is next written";

    // Writing into INBOX sweeps its old leftovers but keeps the young one.
    reopened.saveRawMessage(remoteMessage("INBOX", 6, "Six"));
    EXPECT_FALSE(platform::pathExists(oldIncoming));
    EXPECT_FALSE(platform::pathExists(oldMessage));
    EXPECT_TRUE(platform::pathExists(youngIncoming));
    for (const platform::Path& kept : lookAlikes)
        EXPECT_TRUE(platform::pathExists(kept)) << kept;
}

TEST_F(LocalArchiveStoreTest, SavingTheSameUIDTwiceOverwritesTheFileAndKeepsOneRow)
{
    // Same folder and UID both times, so the second save replaces the first.
    store.saveRawMessage(remoteMessage("INBOX", 7, "First"));
    RemoteMessage second = remoteMessage("INBOX", 7, "Second");
    store.saveRawMessage(second);

    EXPECT_EQ(platform::readFile(root / "messages" / "INBOX" / "7.eml"), second.data);
    EXPECT_THAT(subjects(store.load()), ElementsAre("Second"));
    // Counted straight from the index, not through load, to prove no second row was added.
    EXPECT_EQ(SQLiteProbe(root / "archive.sqlite").value("SELECT count(*) FROM messages"), "1");
}

TEST_F(LocalArchiveStoreTest, AHeaderOnlySaveAfterADownloadKeepsTheFileKeyAndDate)
{
    ArchivedMessage downloaded = store.saveRawMessage(remoteMessage("INBOX", 3, "Full"));
    RemoteMessageHeader summary = remoteMessage("INBOX", 3, "Renamed").header;
    // Date(5) stands in for the re-index time a summary gets when it has no date.
    summary.date = Date(5); // a header summary's date is the time of the re-index when it has none
    // A header save returns its own placeholder preview and no file path, yet reuses the
    // downloaded row's id.
    ArchivedMessage header = store.saveHeader(summary);
    EXPECT_EQ(header.preview, "Header indexed locally");
    EXPECT_EQ(header.emlPath, std::nullopt);
    EXPECT_EQ(header.id, downloaded.id);

    auto messages = store.load();
    ASSERT_EQ(messages.size(), 1u);
    // The subject follows the newer header, while the path, key and date stay the file's.
    EXPECT_EQ(messages[0].subject, "Renamed");
    EXPECT_EQ(messages[0].emlPath, downloaded.emlPath);
    EXPECT_EQ(messages[0].deduplicationKey, downloaded.deduplicationKey);
    EXPECT_EQ(messages[0].date, downloaded.date) << "the file's date is kept";
}

// Regression: a folder deleted and re-created on the server reuses UIDs 1, 2,
// ..., and the new messages used to be taken for the archived ones.
TEST_F(LocalArchiveStoreTest, AnEarlierGenerationKeepsItsFilesAndRowsBesideTheNewOne)
{
    // Saves in download mode tagged with UID validity 1.
    LocalArchiveStore::FolderProgressMark first {SyncMode::download, 1};
    auto old1 = store.saveRawMessage(remoteMessage("Sent", 1, "Old one"), first);
    auto old2 = store.saveRawMessage(remoteMessage("Sent", 2, "Old two"), first);
    store.saveRawMessage(remoteMessage("INBOX", 1, "Elsewhere"), first);
    std::string oldBytes = platform::readFile(*old1.emlPath);

    // Moves the Sent folder's rows and files for validity 1 aside so that validity 2 can reuse
    // their UIDs; INBOX is left alone.
    auto earlier = store.keepEarlierGeneration("Sent", 1, 2);
    EXPECT_EQ(earlier.kept, 2);
    ASSERT_EQ(earlier.renamedIDs.size(), 2u);
    EXPECT_FALSE(platform::pathExists(*old1.emlPath)) << "the name is free for the new generation";
    auto state = store.database()->folderSyncState("Sent", SyncMode::download);
    // Sent's download state restarts under validity 2 with zero counters.
    EXPECT_EQ(state, (FolderSyncState {2, 0, 0, 0}));
    EXPECT_EQ(store.database()->folderSyncState("INBOX", SyncMode::download)->uidValidity, 1);

    auto fresh = store.saveRawMessage(remoteMessage("Sent", 1, "New one"), LocalArchiveStore::FolderProgressMark {SyncMode::download, 2});
    // The new UID 1 gets the key the old row gave up, so the moved row must have a new id.
    EXPECT_EQ(fresh.id, old1.id) << "the new UID 1 takes the key the old one had";
    auto messages = store.load();
    ASSERT_EQ(messages.size(), 4u);
    for (const ArchivedMessage& message : messages) {
        if (message.subject != "Old one")
            continue;
        EXPECT_EQ(message.folder, "Sent");
        EXPECT_NE(message.id, old1.id);
        EXPECT_EQ(store.message(message.id), message) << "found by its new id";
        EXPECT_EQ(platform::readFile(*message.emlPath), oldBytes);
        // Moved files sit in a per-validity subdirectory of the folder.
        EXPECT_EQ(platform::Path(*message.emlPath).parent_path(),
            store.folderURL("Sent") / "uidvalidity-1~00000000");
        // renamedIDs pairs each old id with its new one, for callers that hold the old ids.
        EXPECT_TRUE(std::count(earlier.renamedIDs.begin(), earlier.renamedIDs.end(),
            std::make_pair(old1.id, message.id)));
    }
    SQLiteProbe probe(root / "archive.sqlite");
    // The search text is lowercased, so the lowercase GLOBs match the subjects.
    EXPECT_EQ(probe.value("SELECT count(*) FROM message_search WHERE text GLOB 'old one *' OR text GLOB 'old two *'"), "2")
        << "earlier messages stay searchable";
    // Moved rows keep no UIDs, so only the new generation counts as stored.
    EXPECT_EQ(store.database()->storedMessages("Sent").size(), 1u) << "only the new generation has UIDs";
}

TEST_F(LocalArchiveStoreTest, LoadRecomputesStalePreviewsWithoutWritingThemBack)
{
    ArchivedMessage stale = store.saveRawMessage(remoteMessage("INBOX", 1, "Stale"));
    ArchivedMessage styled = store.saveRawMessage(remoteMessage("INBOX", 2, "Styled"));
    // Plants placeholder and style-sheet previews that load must treat as stale.
    store.database()->updateMetadata(stale.subject, stale.sender, stale.date, "Message archived locally",
        stale.deduplicationKey, *stale.emlPath);
    store.database()->updateMetadata(styled.subject, styled.sender, styled.date, "p {} <STYLE> body",
        styled.deduplicationKey, *styled.emlPath);
    ArchivedMessage gone = store.saveRawMessage(remoteMessage("INBOX", 4, "Gone"));
    store.database()->updateMetadata(gone.subject, gone.sender, gone.date, "(No preview available)",
        gone.deduplicationKey, *gone.emlPath);
    // With its file gone, the stored preview cannot be recomputed and is shown as stored.
    std::filesystem::remove(*gone.emlPath);

    std::map<std::string, std::string> previews;
    for (const auto& message : store.load())
        previews[message.subject] = message.preview;
    EXPECT_EQ(previews["Stale"], "First line of Stale.");
    EXPECT_EQ(previews["Styled"], "First line of Styled.");
    EXPECT_EQ(previews["Gone"], "(No preview available)");
    // load leaves the index unchanged; the stale preview is still stored.
    EXPECT_EQ(SQLiteProbe(root / "archive.sqlite").value("SELECT preview FROM messages WHERE uid = 1"),
        "Message archived locally");
}

TEST_F(LocalArchiveStoreTest, ImportCopiesEMLFilesAndRefusesEverythingElse)
{
    // The upper-case extension still counts as .eml.
    writeFile(folder / "note.EML", rawMessage("Imported note"));
    std::optional<ArchivedMessage> first = store.importEML(folder / "note.EML");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->folder, "Imported");
    EXPECT_EQ(first->subject, "Imported note");
    // Imports go to the "Imported" folder, with the file named after the new id.
    EXPECT_EQ(first->emlPath, (root / "messages" / "Imported" / (first->id.text() + ".eml")).string());
    EXPECT_EQ(platform::readFile(*first->emlPath), rawMessage("Imported note"));
    std::optional<ArchivedMessage> second = store.importEML(folder / "note.EML");
    ASSERT_TRUE(second);
    // Importing the same file twice gives two messages, not a duplicate check.
    EXPECT_NE(second->id, first->id);
    EXPECT_EQ(store.load().size(), 2u);
    // Each import is stored with UID 0.
    EXPECT_EQ(SQLiteProbe(root / "archive.sqlite").value("SELECT DISTINCT uid FROM messages"), "0");

    writeFile(folder / "note.txt", rawMessage("text"));
    std::filesystem::create_directory(folder / "folder.eml");
    // A non-.eml file and a directory named like one give nullopt rather than an error.
    EXPECT_EQ(store.importEML(folder / "note.txt"), std::nullopt);
    EXPECT_EQ(store.importEML(folder / "folder.eml"), std::nullopt);

    writeFile(folder / "empty.eml", "");
    writeFile(folder / "huge.eml", "");
    // Both the empty and this oversized file are refused with EFBIG.
    std::filesystem::resize_file(folder / "huge.eml", 52'428'801);
    for (const char* name : {"empty.eml", "huge.eml"}) {
        try {
            store.importEML(folder / name);
            ADD_FAILURE() << name << " was imported";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), EFBIG) << name;
        }
    }
    // A missing file throws instead, and none of the refusals adds a row.
    EXPECT_THROW(store.importEML(folder / "missing.eml"), PlatformError);
    EXPECT_EQ(store.load().size(), 2u);
}

TEST_F(LocalArchiveStoreTest, DeleteWithAnEmptyListMakesNoSnapshot)
{
    store.saveRawMessage(remoteMessage("INBOX", 1, "Kept"));
    // Nothing to delete means no snapshot and an empty result.
    EXPECT_EQ(store.deleteMessages({}, std::nullopt, true), std::nullopt);
    EXPECT_FALSE(platform::pathExists(root / "snapshots"));
    EXPECT_EQ(store.load().size(), 1u);
}

TEST_F(LocalArchiveStoreTest, DeleteSnapshotsThenMovesFilesToTheBinThenSoftDeletes)
{
    ArchivedMessage pruned = store.saveRawMessage(remoteMessage("INBOX", 11, "Pruned by delete"));
    ArchivedMessage kept = store.saveRawMessage(remoteMessage("INBOX", 12, "Kept by delete"));

    // No existing snapshot is given and a new one is not forced, so one is made because none
    // exists yet.
    std::optional<platform::Path> snapshot = store.deleteMessages({pruned}, std::nullopt, false);

    ASSERT_TRUE(snapshot);
    EXPECT_EQ(store.snapshotInfo().size(), 1u);
    EXPECT_FALSE(platform::pathExists(*pruned.emlPath));
    // Deleted files are moved to the test bin, not unlinked.
    EXPECT_THAT(binnedContents("11.eml"), ::testing::Contains(remoteMessage("INBOX", 11, "Pruned by delete").data));
    EXPECT_THAT(store.load(), ElementsAre(kept));
    // The row is soft-deleted: load and contains both drop it.
    EXPECT_FALSE(store.database()->contains("INBOX", 11));
    // The existing snapshot is reused unless a new one is asked for.
    EXPECT_EQ(store.deleteMessages({kept}, std::nullopt, false), snapshot);
}

TEST_F(LocalArchiveStoreTest, AFailedMoveToTheBinLeavesTheIndexUnchanged)
{
    ArchivedMessage first = store.saveRawMessage(remoteMessage("INBOX", 21, "Stays one"));
    ArchivedMessage second = store.saveRawMessage(remoteMessage("INBOX", 22, "Stays two"));
    platform::Path snapshot = store.createSnapshot();
    // A regular file where the Bin's folder should be: GIO cannot trash anything.
    platform::Path aside = testBin().string() + ".aside";
    std::filesystem::create_directories(testBin());
    std::filesystem::rename(testBin(), aside);
    writeFile(testBin(), "not a folder");

    // The whole batch fails, and the index must still hold both messages.
    EXPECT_THROW(store.deleteMessages({first, second}, snapshot, false), Error);

    // The bin is restored before asserting, so a failing check does not leave it broken.
    std::filesystem::remove(testBin());
    std::filesystem::rename(aside, testBin());
    EXPECT_EQ(store.load().size(), 2u);
    EXPECT_TRUE(platform::pathExists(*first.emlPath));
    EXPECT_TRUE(store.database()->rawMessageExists("INBOX", 22));
}

TEST_F(LocalArchiveStoreTest, ClearArchiveSnapshotsThenEmptiesTheArchiveAndKeepsTheSideFiles)
{
    ArchivedMessage saved = store.saveRawMessage(remoteMessage("INBOX", 31, "Cleared"));
    // Writes folders.json so the test can show that clearing keeps it.
    store.saveFolders({{"INBOX", "/", true}});
    writeFile(root / "review.json", "{}");
    writeFile(root / "archive.json", "[]");

    // true also removes message files and archive.json; folders.json and review.json stay.
    platform::Path snapshot = store.clearArchive(true);

    EXPECT_TRUE(platform::pathExists(snapshot));
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(platform::pathExists(root / "messages"));
    EXPECT_FALSE(platform::pathExists(root / "archive.json"));
    EXPECT_TRUE(platform::pathExists(root / "folders.json"));
    EXPECT_TRUE(platform::pathExists(root / "review.json"));
    EXPECT_EQ(SQLiteProbe(root / "archive.sqlite").value("SELECT count(*) FROM messages"), "0");

    ArchivedMessage again = store.saveRawMessage(remoteMessage("INBOX", 32, "Cleared index only"));
    // false clears only the index, leaving files on disk, and still takes a fresh snapshot.
    platform::Path second = store.clearArchive(false);
    EXPECT_NE(second, snapshot);
    EXPECT_TRUE(platform::pathExists(*again.emlPath));
    EXPECT_TRUE(store.load().empty());
    EXPECT_EQ(store.snapshotInfo().size(), 2u);
}

TEST_F(LocalArchiveStoreTest, RepairDatesReportsEveryTwentyFiveMessagesAndAtTheEnd)
{
    std::vector<ArchivedMessage> saved;
    // Sixty messages, saved so that each one's file holds the same Date: value.
    for (int uid = 1; uid <= 60; ++uid)
        saved.push_back(store.saveRawMessage(remoteMessage("INBOX", uid, "m" + std::to_string(uid))));
    // Every sixth message (indexes 0, 6, ..., 54) gets a wrong date: ten in all.
    for (int i = 0; i < 60; i += 6)
        store.database()->updateDate(Date(1), *saved[i].emlPath);

    std::vector<DateRepairProgress> reports;
    std::int64_t repaired = store.repairDates([&](const DateRepairProgress& progress) { reports.push_back(progress); });

    EXPECT_EQ(repaired, 10);
    // Reports at the start (0), at 25 and 50, and at the end (60 of 60, 10 repaired); 75 is past
    // the total.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0], (DateRepairProgress {0, 60, 0}));
    EXPECT_EQ(reports[1].processed, 25);
    EXPECT_EQ(reports[2].processed, 50);
    EXPECT_EQ(reports[3], (DateRepairProgress {60, 60, 10}));
    for (const auto& message : store.load())
        EXPECT_EQ(message.date, Date(1714990830));
    // A second pass finds nothing left to repair, even without a progress callback.
    EXPECT_EQ(store.repairDates({}), 0);
}

TEST_F(LocalArchiveStoreTest, RepairsRederiveMetadataAndFillMissingKeysFromTheFiles)
{
    ArchivedMessage message = store.saveRawMessage(remoteMessage("INBOX", 41, "Original"));
    // Corrupts every field and drops the key, leaving only the file as the truth.
    store.database()->updateMetadata("wrong", "nobody", Date(5), "wrong preview", std::nullopt, *message.emlPath);
    // A header-only row has no file, so neither repair can change it.
    ArchivedMessage headerOnly = store.saveHeader(remoteMessage("INBOX", 42, "Header").header);

    // Newest first: the repaired message (2024) before the header (1970) before the damaged row.
    store.repairDeduplicationKeys();
    auto messages = store.load();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].subject, "wrong");
    // Key repair reads the file for the key alone; the wrong subject stays.
    EXPECT_EQ(messages[1].deduplicationKey, message.deduplicationKey);
    EXPECT_EQ(messages[0], headerOnly); // no file to read

    // Metadata repair rederives the subject, sender, date and preview from the file, which moves
    // the row back to 2024.
    store.repairStoredMetadata();
    messages = store.load();
    EXPECT_EQ(messages[0].subject, "Original");
    EXPECT_EQ(messages[0].sender, "Ann <ann@example.com>");
    EXPECT_EQ(messages[0].date, message.date);
    EXPECT_EQ(messages[0].preview, "First line of Original.");
    EXPECT_EQ(messages[1], headerOnly);
    // Search finds the repaired words, not the damaged ones.
    SQLiteProbe index(root / "archive.sqlite");
    // The search row is rebuilt from the repaired fields, with the folder last.
    EXPECT_EQ(index.value("SELECT text FROM message_search WHERE text GLOB '*original*ann*'"),
        "original ann <ann@example.com> first line of original. inbox");
    EXPECT_EQ(index.value("SELECT count(*) FROM message_search WHERE text GLOB '*wrong*' OR text GLOB '*nobody*'"), "0");
}

// Message files count by the size stored with their rows (no stat per file);
// everything else under the root is walked, snapshots and hidden items aside.
TEST_F(LocalArchiveStoreTest, DiskUsageCountsIndexedFilesByStoredSizeAndLeavesOutSnapshots)
{
    // The stored size of the one indexed file is what diskUsage counts for messages.
    ArchivedMessage saved = store.saveRawMessage(remoteMessage("INBOX", 1, "One"));
    const std::int64_t messageBytes = *platform::fileSize(*saved.emlPath);
    // snapshots/ is left out, while a sibling like snapshots-old/ counts its 10 bytes.
    writeFile(root / "snapshots" / "snapshot-a.tar.gz", std::string(1000, 's'));
    writeFile(root / "snapshots-old" / "x", std::string(10, 'o'));
    writeFile(root / ".hidden" / "y", std::string(5000, 'h'));
    // A file under messages/ with no row is not counted, since message files count by their rows.
    writeFile(root / "messages" / "not-indexed.eml", std::string(5000, 'h'));
    // The first reading keeps the archive's figures in the index, which adds to its files.
    store.diskUsage();
    std::int64_t besideIndex = 0;
    // Only regular, non-hidden files directly under the root: the index and its side files.
    for (const auto& entry : platform::listFolder(root, /*skipHidden=*/true))
        besideIndex += entry.isRegularFile ? entry.size.value_or(0) : 0;
    EXPECT_GT(besideIndex, 0) << "the index itself";
    EXPECT_EQ(store.diskUsage(), messageBytes + 10 + besideIndex);
    // A store that was never written to has no files, and reading creates none.
    EXPECT_EQ(LocalArchiveStore(folder / "elsewhere").diskUsage(), 0);
    EXPECT_FALSE(platform::pathExists(folder / "elsewhere"));
}

TEST(LocalArchiveStoreRoot, IsAbsoluteAndWithoutATrailingSeparator)
{
    TempFolder folder;
    // The trailing "/" and "." are dropped from the root.
    LocalArchiveStore store(folder.path().string() + "/accounts/./A/");
    EXPECT_EQ(store.storageRoot(), folder / "accounts" / "A");
    EXPECT_TRUE(store.load().empty());
    // Construction and load create nothing on disk.
    EXPECT_FALSE(platform::pathExists(folder / "accounts")) << "created only when first written";
    // Asking for the database creates the root and the index file.
    store.database();
    EXPECT_TRUE(platform::pathExists(folder / "accounts" / "A" / "archive.sqlite"));
    EXPECT_EQ(store.folderURL("INBOX"), folder / "accounts" / "A" / "messages" / "INBOX");
}

TEST_F(LocalArchiveStoreTest, SavedFoldersAreWrittenAsAJSONList)
{
    store.saveFolders({{"INBOX", "/", true}, {"[Gmail]", std::nullopt, false}});
    // Keys come out sorted, and a missing delimiter is left out rather than written as null.
    EXPECT_EQ(platform::readFile(root / "folders.json"),
        R"([{"delimiter":"/","path":"INBOX","selectable":true},{"path":"[Gmail]","selectable":false}])");
}

class DatabaseLessStoreTest : public ::testing::Test {
protected:
    TempFolder folder;
    // The comma operator runs testBin() for its effects, then yields the root; members initialize
    // in declaration order, so the store is built last, with a directory already in the index's
    // place.
    platform::Path root = (testBin(), folder / "root");
    // A folder where the index file should be: the open fails.
    LocalArchiveStore store = (std::filesystem::create_directories(root / "archive.sqlite"), LocalArchiveStore(root));
};

TEST_F(DatabaseLessStoreTest, KeepsTheListInArchiveJSONAndRefusesSnapshots)
{
    // The index could not open, so the store works without it.
    ASSERT_EQ(store.database(), nullptr);
    store.saveHeader(remoteMessage("INBOX", 1, "Header").header);
    ArchivedMessage downloaded = store.saveRawMessage(remoteMessage("INBOX", 2, "Downloaded"));
    EXPECT_TRUE(platform::pathExists(*downloaded.emlPath));
    // Header and raw saves write no list entry; the raw save still writes its file.
    EXPECT_TRUE(store.load().empty());

    writeFile(folder / "a.eml", rawMessage("Imported one"));
    auto imported = store.importEML(folder / "a.eml");
    ASSERT_TRUE(imported);
    // Imports are listed, in archive.json.
    EXPECT_THAT(store.load(), ElementsAre(*imported));

    try {
        store.createSnapshot();
        FAIL() << "snapshot without an index";
    } catch (const ArchiveDatabaseError& error) {
        // Snapshot, delete and clear each throw, and no ".snapshot-" staging file is left behind.
        EXPECT_EQ(error.description(), "The archive database is unavailable. No messages were pruned.");
    }
    EXPECT_THROW(store.deleteMessages({*imported}, std::nullopt, false), ArchiveDatabaseError);
    EXPECT_THROW(store.clearArchive(true), ArchiveDatabaseError);
    EXPECT_EQ(store.load().size(), 1u);
    for (const auto& entry : platform::listFolder(root, false))
        EXPECT_FALSE(entry.path.filename().string().starts_with(".snapshot-")) << entry.path;

    writeFile(root / "snapshots" / "snapshot-x.tar.gz", "x");
    // With a snapshot already on disk, a delete given that snapshot needs no index and succeeds.
    platform::Path precreated = store.snapshotInfo().front().url;
    EXPECT_EQ(store.deleteMessages({*imported}, precreated, false), precreated);
    EXPECT_TRUE(store.load().empty());
    // The delete drops the list entry and removes the file.
    EXPECT_FALSE(platform::pathExists(*imported->emlPath));
}

TEST_F(DatabaseLessStoreTest, RepairDatesWritesTheRepairedList)
{
    writeFile(folder / "a.eml", rawMessage("Dated", "Wed, 01 May 2024 00:00:00 +0000"));
    ArchivedMessage imported = *store.importEML(folder / "a.eml");
    imported.date = Date(7);
    // save rewrites archive.json with the damaged date.
    store.save({imported});
    // The date is reread from the file, and the repaired list is written back.
    EXPECT_EQ(store.repairDates({}), 1);
    EXPECT_EQ(store.load().front().date, Date(1714521600));

    // An entry missing its fields makes load throw rather than skip it.
    writeFile(root / "archive.json", "[{\"id\":1}]");
    EXPECT_THROW(store.load(), Error);
}

TEST(LegacyArchive, IsCopiedIntoTheAccountRootOnceAndLeftInPlace)
{
    TempFolder folder;
    // The legacy layout is looked up under XDG_DATA_HOME, here pointed into the temp folder.
    ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    platform::Path legacy = folder / "data" / "velmora";
    writeFile(legacy / "archive.sqlite", "index");
    writeFile(legacy / "archive.sqlite-wal", "wal");
    writeFile(legacy / "folders.json", "[]");
    writeFile(legacy / "messages" / "INBOX" / "1.eml", "mail");
    // review.json sits beside files that are copied, yet is left out.
    writeFile(legacy / "review.json", "not copied");
    MailAccount account;
    account.id = UUID::random();

    // Copies into base/accounts/<account id> and returns that root.
    platform::Path root = LocalArchiveStore::migrateLegacyArchiveIfNeeded(account, folder / "base");

    EXPECT_EQ(root, folder / "base" / "accounts" / account.id.text());
    EXPECT_EQ(platform::readFile(root / "archive.sqlite-wal"), "wal");
    EXPECT_EQ(platform::readFile(root / "messages" / "INBOX" / "1.eml"), "mail");
    EXPECT_FALSE(platform::pathExists(root / "review.json"));
    // It copies rather than moves: the legacy files stay.
    EXPECT_TRUE(platform::pathExists(legacy / "messages" / "INBOX" / "1.eml"));
    // Only the account root is left under accounts, with no staging directory.
    EXPECT_EQ(platform::listFolder(folder / "base" / "accounts", false).size(), 1u); // no staging left

    writeFile(legacy / "archive.json", "[]");
    // A root that already exists is returned without copying again, so the newer archive.json is
    // not brought over.
    EXPECT_EQ(LocalArchiveStore::migrateLegacyArchiveIfNeeded(account, folder / "base"), root);
    EXPECT_FALSE(platform::pathExists(root / "archive.json"));

    MailAccount other;
    other.id = UUID::random();
    std::filesystem::remove(legacy / "archive.sqlite");
    // Without a legacy archive.sqlite nothing is copied, and the returned root does not exist.
    EXPECT_FALSE(platform::pathExists(LocalArchiveStore::migrateLegacyArchiveIfNeeded(other, folder / "base")));
}

} // namespace
} // namespace velmora
