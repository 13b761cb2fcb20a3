/*
 * Tests LocalArchiveStore snapshots. createSnapshot writes a gzipped tar under root/snapshots, and
 * the tests read it back with the system tar to check its entries, the manifest.json inside it,
 * and the files' link counts and inode numbers. Messages under messages/ keep their relative path,
 * and indexed files elsewhere under root go to additional-messages/. Files that are absent or
 * reached through a link are named in the manifest's missing list, and a path outside root is left
 * out entirely. snapshotInfo's listing is checked last, and expectNoLeftovers checks that no
 * staging folder or .partial file remains.
 */
#include "archive/ArchiveDatabaseError.h"
#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "archive/StoreFixture.h"
#include "model/JSONDecoding.h"
#include "platform/Error.h"
#include "platform/RunProgram.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cctype>
#include <sys/stat.h>

namespace velmora {
namespace {

using ::testing::Contains;
using ::testing::Each;
using ::testing::StartsWith;
using namespace velmora::testing;

// The system tar reads the snapshot back: an independent check of the layout.
std::vector<std::string> tarListing(const platform::Path& file)
{
    std::vector<std::string> names;
    // -t lists the archive's names one per line and -z reads through its gzip layer.
    FILE* pipe = ::popen(("tar -tzf '" + file.string() + "'").c_str(), "r");
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string name = line;
        // fgets keeps the trailing newline, and find_last_not_of('\n') + 1 cuts it off, so "./a\n"
        // becomes "./a".
        names.push_back(name.substr(0, name.find_last_not_of('\n') + 1));
    }
    // pclose returns tar's wait status, which is 0 when the listing succeeded. A pipe that never
    // opened counts as -1, so the check fails.
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0);
    return names;
}

platform::Path extract(const platform::Path& file, const platform::Path& into)
{
    std::filesystem::create_directories(into);
    EXPECT_EQ(platform::runProgram("/usr/bin/tar", {"-xzf", file.string(), "-C", into.string()}), 0);
    return into;
}

class SnapshotTest : public StoreTest {
protected:
    // Staging folders named .snapshot-* in root and unfinished archives ending in .partial in
    // snapshots must both be gone once createSnapshot returns.
    void expectNoLeftovers()
    {
        for (const auto& entry : platform::listFolder(root, false))
            EXPECT_FALSE(entry.path.filename().string().starts_with(".snapshot-")) << entry.path;
        // Without a snapshots folder there is nothing more to scan, so listFolder is not called on
        // a missing path.
        if (!platform::pathExists(root / "snapshots"))
            return;
        for (const auto& entry : platform::listFolder(root / "snapshots", false))
            EXPECT_FALSE(entry.path.string().ends_with(".partial")) << entry.path;
    }
};

TEST_F(SnapshotTest, HoldsTheIndexTheMessagesTheSideFilesAndAManifest)
{
    ArchivedMessage inbox = store.saveRawMessage(remoteMessage("INBOX", 1, "One"));
    ArchivedMessage drafts = store.saveRawMessage(remoteMessage("Entwürfe/Privat", 2, "Zwei"));
    store.saveFolders({{"INBOX", "/", true}});
    // A review file at the root must reach the snapshot as ./review.json.
    writeFile(root / "review.json", R"({"markedForDeletion":[],"protectedMessages":[],"dismissedCandidates":[]})");
    // Taken before the snapshot so that the manifest's createdAt can be bounded from below.
    Date before = Date::now();

    platform::Path snapshot = store.createSnapshot();

    // snapshot-2024-05-01T10-20-30Z-<UUID>.tar.gz
    std::string name = snapshot.filename().string();
    // "snapshot-" (9), a 20-character timestamp and a dash make a 30-character prefix, followed by
    // 36 characters of UUID text and 7 for ".tar.gz".
    ASSERT_EQ(name.size(), std::string("snapshot-2024-05-01T10-20-30Z-").size() + 36 + 7) << name;
    // Characters 9 to 28 are the timestamp. Each '0' in the pattern stands for any digit, and
    // every other character must match exactly.
    std::string timestamp = name.substr(9, 20);
    for (size_t i = 0; i < timestamp.size(); ++i) {
        char expected = std::string("0000-00-00T00-00-00Z")[i];
        EXPECT_TRUE(expected == '0' ? std::isdigit(static_cast<unsigned char>(timestamp[i])) != 0
                                    : timestamp[i] == expected)
            << name;
    }
    // The 36 characters from offset 30 must parse as a UUID that prints back as the same text.
    std::string id = name.substr(30, 36);
    EXPECT_TRUE(UUID::parse(id) && UUID::parse(id)->text() == id) << name;
    EXPECT_TRUE(name.starts_with("snapshot-") && name.ends_with(".tar.gz")) << name;
    EXPECT_EQ(snapshot.parent_path(), root / "snapshots");
    std::vector<std::string> entries = tarListing(snapshot);
    EXPECT_THAT(entries, Each(StartsWith("./")));
    for (const char* entry : {"./archive.sqlite", "./manifest.json", "./folders.json", "./review.json",
             "./messages/INBOX/1.eml", "./messages/Entwürfe/Privat/2.eml"})
        EXPECT_THAT(entries, Contains(entry));
    EXPECT_THAT(entries, ::testing::Not(Contains("./archive.json")));

    platform::Path copy = extract(snapshot, folder / "extracted");
    // A count of two rows shows the copied index holds both saved messages.
    EXPECT_EQ(SQLiteProbe(copy / "archive.sqlite").value("SELECT count(*) FROM messages"), "2");
    nlohmann::json manifest = nlohmann::json::parse(platform::readFile(copy / "manifest.json"));
    EXPECT_EQ(manifest["format"], "velmora-snapshot-v1");
    EXPECT_EQ(manifest["originalRoot"], root.string());
    double createdAt = manifest["createdAt"].get<double>();
    // createdAt is in seconds since 2001 and must fall between the times taken before and after
    // the snapshot, with a second of slack each way.
    EXPECT_GE(createdAt, before.secondsSince2001() - 1);
    EXPECT_LE(createdAt, Date::now().secondsSince2001() + 1);
    // messagePaths maps each original absolute .eml path to its relative path inside the snapshot.
    EXPECT_EQ(manifest["messagePaths"],
        nlohmann::json({{*inbox.emlPath, "messages/INBOX/1.eml"}, {*drafts.emlPath, "messages/Entwürfe/Privat/2.eml"}}));
    EXPECT_EQ(platform::readFile(copy / "messages/Entwürfe/Privat/2.eml"), platform::readFile(*drafts.emlPath));

    // The staged hard links are gone; the archive's own files are untouched.
    struct stat info {};
    ASSERT_EQ(::stat(inbox.emlPath->c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 1u);
    expectNoLeftovers();
}

// Copies kept as one file are stored once and come back as one file with
// both names.
TEST_F(SnapshotTest, LinkedCopiesAreStoredOnceAndRestoredAsLinks)
{
    // remoteMessage's bytes depend only on subject and date, so these two messages in different
    // folders are byte-identical.
    store.saveRawMessage(remoteMessage("[Gmail]/All Mail", 1, "Trip"));
    store.saveRawMessage(remoteMessage("Travel", 7, "Trip"));
    platform::Path out = extract(store.createSnapshot(), folder / "out");
    struct stat all {}, label {};
    ASSERT_EQ(::stat((out / "messages" / "[Gmail]" / "All Mail" / "1.eml").c_str(), &all), 0);
    ASSERT_EQ(::stat((out / "messages" / "Travel" / "7.eml").c_str(), &label), 0);
    // Equal inode numbers show that tar restored the second name as a hard link to the same file.
    EXPECT_EQ(all.st_ino, label.st_ino);
    EXPECT_EQ(platform::readFile(out / "messages" / "Travel" / "7.eml"), remoteMessage("Travel", 7, "Trip").data);
}

TEST_F(SnapshotTest, FilesOutsideMessagesGoUnderAdditionalMessages)
{
    // The file lives under root but outside messages/, and upsert records it in the index directly
    // with uid 9.
    writeFile(root / "moved" / "9.eml", rawMessage("Moved"));
    ArchivedMessage moved = archivedMessage("Old", "Moved", 10);
    store.database()->upsert(moved, 9, (root / "moved" / "9.eml").string());

    platform::Path snapshot = store.createSnapshot();

    // The entry is named by the messageID of the folder "Old" and uid "9", joined by the \x1F
    // character.
    std::string inside = "additional-messages/" + ArchiveDatabase::messageID("Old\x1F" "9").text() + ".eml";
    platform::Path copy = extract(snapshot, folder / "extracted");
    EXPECT_EQ(platform::readFile(copy / inside), rawMessage("Moved"));
    nlohmann::json manifest = nlohmann::json::parse(platform::readFile(copy / "manifest.json"));
    EXPECT_EQ(manifest["messagePaths"], nlohmann::json({{(root / "moved" / "9.eml").string(), inside}}));
}

// A snapshot holds the archive's own files only: nothing reached through a
// link or named by a path outside the root, no file a crash left half-written;
// a missing file is named in the manifest instead of blocking every prune.
TEST_F(SnapshotTest, HoldsOnlyTheArchivesOwnFilesAndNamesTheMissingOnes)
{
    // secret.eml sits outside root. Below it is reached two ways: through a symlinked folder, and
    // through an eml_path rewritten to point at it.
    writeFile(folder / "outside" / "secret.eml", rawMessage("Secret"));
    store.saveRawMessage(remoteMessage("INBOX", 4, "Present"));
    platform::Path missing = root / "messages" / "INBOX" / "5.eml";
    // uid 5 is indexed with no file on disk, so the manifest must name it as missing.
    store.database()->upsert(archivedMessage("INBOX", "Missing", 20), 5, missing.string());
    // uid 6 starts with a path inside root. The probe then rewrites that path to the outside file
    // without going through the store.
    store.database()->upsert(archivedMessage("INBOX", "Far", 21), 6, (root / "messages" / "INBOX" / "6.eml").string());
    // messages/Linked is a symlink to the outside folder, so the path recorded for uid 7 resolves
    // to a real file that must still not be copied.
    std::filesystem::create_directory_symlink(folder / "outside", root / "messages" / "Linked");
    store.database()->upsert(archivedMessage("Linked", "Linked", 22), 7,
        (root / "messages" / "Linked" / "secret.eml").string());
    SQLiteProbe(root / "archive.sqlite")
        .execute("UPDATE messages SET eml_path = '" + (folder / "outside" / "secret.eml").string() + "' WHERE uid = 6");
    writeFile(root / "messages" / "INBOX" / ".incoming.tmp-a1B2c3", "half");
    // Both .tmp- files must be skipped, including the one shaped like a temporary copy of 4.eml.
    writeFile(root / "messages" / "INBOX" / ".4.eml.tmp-Zz9Yy8", "half");

    platform::Path snapshot = store.createSnapshot();

    std::vector<std::string> entries = tarListing(snapshot);
    EXPECT_THAT(entries, Contains("./messages/INBOX/4.eml"));
    // No entry may come through the link, from a temporary file, or from additional-messages, so
    // uid 6's outside file is not copied at all.
    for (const std::string& entry : entries)
        EXPECT_TRUE(entry.find("Linked") == std::string::npos && entry.find(".tmp-") == std::string::npos
            && entry.find("additional-messages") == std::string::npos)
            << entry;
    platform::Path copy = extract(snapshot, folder / "extracted");
    nlohmann::json manifest = nlohmann::json::parse(platform::readFile(copy / "manifest.json"));
    // Exactly these two paths, in this order. uid 6's outside path is named neither here nor in
    // messagePaths.
    EXPECT_EQ(manifest["missingMessagePaths"],
        nlohmann::json({(root / "messages" / "Linked" / "secret.eml").string(), missing.string()}));
    EXPECT_EQ(manifest["messagePaths"].size(), 1u);
    expectNoLeftovers();
}

TEST_F(SnapshotTest, ListingShowsEverySnapshotNewestFirstAndNothingElse)
{
    store.saveRawMessage(remoteMessage("INBOX", 1, "One"));
    platform::Path first = store.createSnapshot();
    platform::Path second = store.createSnapshot();
    // Each planted entry tests one rule of the listing. The old but well-formed name is listed.
    // The empty file, the .partial file, the hidden name, the unrelated name and the directory are
    // not.
    writeFile(root / "snapshots" / "snapshot-2001-01-01T00-00-00Z-old.tar.gz", "old");
    writeFile(root / "snapshots" / "snapshot-2099-01-01T00-00-00Z-empty.tar.gz", "");
    writeFile(root / "snapshots" / "snapshot-2099-01-01T00-00-00Z-x.tar.gz.partial", "partial");
    writeFile(root / "snapshots" / ".snapshot-2099-hidden.tar.gz", "hidden");
    writeFile(root / "snapshots" / "backup.tar.gz", "other");
    std::filesystem::create_directories(root / "snapshots" / "snapshot-2099-folder.tar.gz");

    std::vector<ArchiveSnapshotInfo> snapshots = store.snapshotInfo();

    ASSERT_EQ(snapshots.size(), 3u);
    // The two snapshots made just now may carry the same second in their names, so only their set
    // is checked here.
    EXPECT_THAT((std::vector {snapshots[0].url, snapshots[1].url}), ::testing::UnorderedElementsAre(first, second));
    // Newest first is checked by comparing file names, whose fixed-width timestamps sort as text.
    EXPECT_GT(snapshots[0].url.filename().string(), snapshots[1].url.filename().string());
    EXPECT_EQ(snapshots[0].size, static_cast<std::int64_t>(std::filesystem::file_size(snapshots[0].url)));
    EXPECT_EQ(snapshots[2].url.filename(), "snapshot-2001-01-01T00-00-00Z-old.tar.gz");
    // A root with no snapshots folder gives an empty listing rather than an error.
    EXPECT_TRUE(LocalArchiveStore(folder / "fresh").snapshotInfo().empty());
}

} // namespace
} // namespace velmora
