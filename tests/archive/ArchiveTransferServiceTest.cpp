/*
 * Tests the service that exports an account's archive folder to a chosen place and imports a
 * package or account root back. A fake folder chooser stands in for the dialogs: it records each
 * prompt and returns one fixed answer. Helpers build a sample archive root, write manifests, and
 * snapshot every regular file so results can be compared. An import either copies into
 * base/accounts/<id> and reports staged progress, or adopts a folder in place when it already sits
 * as <location>/accounts/<id>. The tests pin the exact error texts, and check that links, FIFOs
 * and triggers planted in the index do not carry over.
 */
#include "archive/ArchivePackageManifest.h"
#include "archive/ArchiveTransferError.h"
#include "archive/ArchiveTransferService.h"
#include "archive/LocalArchiveStore.h"
#include "archive/SQLiteProbe.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

// Answers every folder dialog with one fixed folder (or a cancel) and keeps
// the texts it was shown.
class FixedChooser : public platform::FolderChooser {
public:
    // Holding nullopt makes every dialog act as cancelled.
    explicit FixedChooser(std::optional<fs::path> answer) : answer_(std::move(answer)) {}

    std::optional<fs::path> chooseFolder(const std::string& title, const std::string& message,
        const std::string& confirmButton) override
    {
        // Title, message and button are joined with '|', so each dialog can be matched as one
        // whole string.
        shown.push_back(title + "|" + message + "|" + confirmButton);
        return answer_;
    }
    // Choosing files is not exercised here; an empty list stands for no selection.
    std::vector<fs::path> chooseFiles(const std::string&, const std::string&, const std::string&) override { return {}; }

    std::vector<std::string> shown;

private:
    std::optional<fs::path> answer_;
};

// The braces follow MailAccount's member order, the same order used for the expected default
// account in the adoption test. The UUID's text names the account folders in the in-place tests.
const MailAccount account { *UUID::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"), "Work", "ann@example.org",
    "imap.example.org", 993, true, {}, {} };

// Every regular file below a folder by relative path, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    // Links are skipped, so comparisons see only real files. Keys are paths relative to the
    // folder, such as "messages/INBOX/1.eml".
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = platform::readFile(entry.path());
    }
    return files;
}

// The sample root has an index with its WAL file, JSON metadata, a visible and a dot-prefixed
// message, and a nested snapshot. A round trip therefore has to carry hidden and nested files.
void makeArchiveRoot(const fs::path& root)
{
    writeFile(root / "archive.sqlite", "index");
    writeFile(root / "archive.sqlite-wal", "wal");
    writeFile(root / "folders.json", "[]");
    writeFile(root / "review.json", "{}");
    writeFile(root / "messages" / "INBOX" / "1.eml", "Subject: one\r\n\r\nbody");
    writeFile(root / "messages" / "INBOX" / ".hidden.eml", "Subject: hidden\r\n\r\nbody");
    writeFile(root / "snapshots" / "snapshot-2024-05-01T10-20-30Z-X.tar.gz", "gz");
}

void writeManifest(const fs::path& folder, const char* format, bool containsPasswords, const MailAccount& owner = account)
{
    // Every manifest gets the same timestamp. The fourth field is the passwords flag, and import
    // refuses a package when it is true.
    writePackageManifest({ format, Date(1714558830), owner, containsPasswords }, folder / "manifest.json");
}

// Returns the thrown Error's description, or "imported" on success, so both outcomes can be
// compared as strings.
std::string importFailure(const ArchiveTransferService& service, const fs::path& source, const fs::path& base,
    const std::vector<MailAccount>& existing = {})
{
    try {
        service.importArchive(source, base, existing);
    } catch (const Error& error) {
        return error.description();
    }
    return "imported";
}

// Each test gets a fresh temp folder. The default service has no chooser, and exporting with it
// returns nothing.
class ArchiveTransferTest : public ::testing::Test {
protected:
    TempFolder folder;
    fs::path root = folder / "root";
    fs::path exports = folder / "exports";
    fs::path base = folder / "base";
    ArchiveTransferService service;
};

TEST_F(ArchiveTransferTest, ExportThenImportByCopyRoundTripsEveryFile)
{
    makeArchiveRoot(root);
    fs::create_directories(exports);
    auto chooser = std::make_shared<FixedChooser>(exports);
    const ArchiveTransferService exporter(chooser);

    const auto package = exporter.exportArchive(account, root);
    ASSERT_TRUE(package);
    EXPECT_THAT(chooser->shown, ElementsAre("Choose where to export Velmora archive|The export includes the SQLite "
                                            "index and .eml messages, but never passwords.|Export Here"));
    EXPECT_EQ(package->parent_path(), exports);
    EXPECT_THAT(package->filename().string(), ::testing::MatchesRegex("velmora-archive-[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}-[0-9]{2}-[0-9]{2}Z"));
    const auto manifest = readPackageManifest(*package / "manifest.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->format, "velmora-archive-v2");
    EXPECT_EQ(manifest->account, account);
    EXPECT_FALSE(manifest->containsPasswords);
    const auto raw = nlohmann::json::parse(platform::readFile(*package / "manifest.json"));
    EXPECT_FALSE(raw.at("containsPasswords").get<bool>());
    // createdAt is UTC text: ten date characters of digits and hyphens, then T, eight time
    // characters, then Z.
    EXPECT_THAT(raw.at("createdAt").get<std::string>(), ::testing::MatchesRegex("[-0-9]{10}T[:0-9]{8}Z"));

    std::vector<ArchiveImportProgress> reports;
    const auto imported = service.importArchive(*package, base, { account },
        [&](const ArchiveImportProgress& progress) { reports.push_back(progress); });
    EXPECT_EQ(imported.account, account);
    EXPECT_EQ(imported.destination, base / "accounts" / account.id.text());
    auto expected = filesBelow(root);
    // The copy matches the source root byte for byte, including the hidden message and the WAL
    // file, and the package's manifest is not copied in.
    EXPECT_EQ(filesBelow(imported.destination), expected);
    // Exactly four reports arrive, in this order, with fractions rising to 1.0.
    EXPECT_THAT(reports,
        ElementsAre(ArchiveImportProgress { "Checking archive", 0.05 }, ArchiveImportProgress { "Copying archive files", 0.15 },
            ArchiveImportProgress { "Verifying imported archive", 0.85 }, ArchiveImportProgress { "Archive imported", 1.0 }));
    // Nothing of the staging folder is left beside the account.
    EXPECT_EQ(std::distance(fs::directory_iterator(base / "accounts"), fs::directory_iterator()), 1);
}

TEST_F(ArchiveTransferTest, CancelledChoosersDoNothing)
{
    makeArchiveRoot(root);
    const ArchiveTransferService cancelled(std::make_shared<FixedChooser>(std::nullopt));
    // A cancelled chooser yields an empty optional both for export and for choosing an import
    // source.
    EXPECT_FALSE(cancelled.exportArchive(account, root));
    EXPECT_FALSE(cancelled.chooseImportSource());
    EXPECT_FALSE(ArchiveTransferService().exportArchive(account, root));
}

TEST_F(ArchiveTransferTest, AdoptsAnAccountRootInPlaceByItsManifest)
{
    const fs::path inLocation = folder / "elsewhere" / "accounts" / account.id.text();
    makeArchiveRoot(inLocation);
    // The account-v1 format, together with the <location>/accounts/<id> layout, is what lets
    // import adopt the folder.
    service.writeAccountManifest(account, inLocation);
    ASSERT_EQ(readPackageManifest(inLocation / "manifest.json")->format, "velmora-account-v1");

    std::vector<ArchiveImportProgress> reports;
    const auto adopted = service.importArchive(inLocation, base, {},
        [&](const ArchiveImportProgress& progress) { reports.push_back(progress); });
    EXPECT_EQ(adopted.account, account);
    EXPECT_EQ(adopted.destination, inLocation);
    EXPECT_EQ(reports.back(), (ArchiveImportProgress { "Using archive in place \u2014 no files are being copied", 1.0 }));
    // Adopting touches nothing under base: base is not even created.
    EXPECT_FALSE(fs::exists(base));
}

// A root that does not sit as <location>/accounts/<id>/ is copied: adopting
// it would make its grandparent (say /tmp, or /) the archive location.
TEST_F(ArchiveTransferTest, CopiesAnAccountRootOutsideAnArchiveLocation)
{
    // Three layouts that cannot be adopted: no "accounts" parent, an "accounts" parent with a name
    // that is not a UUID, and a UUID name whose parent is not "accounts".
    for (const fs::path& source : { folder / "pkgB", folder / "accounts" / "other-name", folder / "x" / account.id.text() }) {
        // Clears base so each case copies into an empty destination.
        fs::remove_all(base);
        makeArchiveRoot(source);
        service.writeAccountManifest(account, source);
        const auto imported = service.importArchive(source, base, {});
        EXPECT_EQ(imported.destination, base / "accounts" / account.id.text()) << source;
        EXPECT_TRUE(fs::exists(imported.destination / "messages" / "INBOX" / "1.eml")) << source;
    }
}

TEST_F(ArchiveTransferTest, AdoptsAUUIDNamedFolderWithoutAManifest)
{
    const fs::path named = folder / "accounts" / account.id.text();
    makeArchiveRoot(named);
    MailAccount known = account;
    known.name = "Known";

    // With no manifest, the UUID folder name alone identifies the account, and a matching
    // configured account is returned as it stands.
    EXPECT_EQ(service.importArchive(named, base, { known }).account, known);
    // A trailing separator must not change which folder name is read. With no known account, a
    // default account is built around the UUID.
    const auto adopted = service.importArchive(named / "", base, {});
    EXPECT_EQ(adopted.account, (MailAccount { account.id, "Imported archive", "", "imap.gmail.com", 993, true, {}, {} }));
    // A manifest that claims passwords is not trusted, but the name still is a UUID.
    writeManifest(named, "velmora-archive-v2", true);
    EXPECT_EQ(service.importArchive(named, base, {}).destination, named);
}

TEST_F(ArchiveTransferTest, RefusesPackagesItCannotTrustOrUse)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string failure;
        bool inPlace = false; // sits as an account root of an archive location
    };
    // Prefix shared by every validity failure below.
    const std::string invalid = "This is not a valid Velmora archive: ";
    const std::vector<Case> cases {
        { "passwords claimed",
            [](const fs::path& p) {
                makeArchiveRoot(p);
                // A package that claims passwords gets the same message as an unknown format.
                writeManifest(p, "velmora-archive-v2", true);
            },
            invalid + "the manifest is missing or unsupported" },
        { "never-written format",
            [](const fs::path& p) {
                makeArchiveRoot(p);
                writeManifest(p, "velmora-archive-v1", false);
            },
            invalid + "the manifest is missing or unsupported" },
        { "manifest is not JSON",
            [](const fs::path& p) {
                makeArchiveRoot(p);
                writeFile(p / "manifest.json", "{\"format\":");
            },
            invalid + "the manifest is missing or unsupported" },
        { "only a manifest and an empty messages folder",
            [](const fs::path& p) {
                // A copy package with a valid manifest but no index fails on the missing index.
                fs::create_directories(p / "messages");
                writeManifest(p, "velmora-archive-v2", false);
            },
            invalid + "the archive index is missing" },
        { "in place without archive.sqlite",
            [](const fs::path& p) {
                // An archive.json alone does not satisfy an in-place root, although it is enough
                // for a copy package.
                writeFile(p / "archive.json", "[]");
                fs::create_directories(p / "messages");
                writeManifest(p, "velmora-account-v1", false);
            },
            invalid + "the archive index or messages folder is missing", true },
        { "in place with an empty index",
            [](const fs::path& p) {
                // A zero-byte index counts as missing.
                writeFile(p / "archive.sqlite", "");
                fs::create_directories(p / "messages");
                writeManifest(p, "velmora-account-v1", false);
            },
            invalid + "the archive index or messages folder is missing", true },
        { "index is only a link",
            [](const fs::path& p) {
                fs::create_directories(p);
                // The only index is a link pointing outside the package. Links are not files, so
                // the package is treated as holding none.
                fs::create_symlink("/etc/hostname", p / "archive.sqlite");
                writeManifest(p, "velmora-archive-v2", false);
            },
            invalid + "the package contains no files" },
    };
    for (const Case& c : cases) {
        // In-place cases are built as <packages>/<name>/accounts/<uuid>, so import sees them as
        // roots it could adopt.
        const fs::path package = c.inPlace ? folder / "packages" / c.name / "accounts" / account.id.text()
                                           : folder / "packages" / c.name;
        c.make(package);
        EXPECT_EQ(importFailure(service, package, base), c.failure) << c.name;
    }
    // No failing case leaves an index in the copy destination.
    EXPECT_FALSE(fs::exists(base / "accounts" / account.id.text() / "archive.sqlite"));
}

TEST_F(ArchiveTransferTest, CopiesAPackageThatHasOnlyTheJSONMessageList)
{
    const fs::path package = folder / "package";
    // Apart from the manifest, a copy package needs only archive.json, and the manifest itself is
    // not copied.
    writeFile(package / "archive.json", "[]");
    writeManifest(package, "velmora-archive-v2", false);
    const auto imported = service.importArchive(package, base, {});
    EXPECT_EQ(filesBelow(imported.destination), (std::map<std::string, std::string> { { "archive.json", "[]" } }));
}

TEST_F(ArchiveTransferTest, RefusesAnAddressAlreadyConfiguredUnderAnotherAccount)
{
    makeArchiveRoot(root);
    writeManifest(root, "velmora-archive-v2", false);
    MailAccount other = account;
    other.id = UUID::random();
    // Address matching ignores case: a different ID with the same address in other letters is
    // refused.
    other.emailAddress = "ANN@Example.ORG";
    EXPECT_EQ(importFailure(service, root, base, { other }),
        "An account for ann@example.org is already configured in Velmora.");
    // The same account again is not a duplicate.
    EXPECT_EQ(importFailure(service, root, base, { account }), "imported");
}

TEST_F(ArchiveTransferTest, ReplacesOnlyADestinationThatHoldsASmallIndex)
{
    makeArchiveRoot(root);
    writeManifest(root, "velmora-archive-v2", false);
    const fs::path destination = base / "accounts" / account.id.text();
    struct Case {
        const char* name;
        std::map<std::string, std::string> existing;
        bool replaced;
    };
    const std::vector<Case> cases {
        { "empty", {}, true },
        { "4 KiB index", { { "archive.sqlite", std::string(4096, 'x') } }, true },
        { "hidden files do not count", { { "archive.sqlite", "x" }, { ".DS_Store", "x" } }, true },
        { "index of 128 KiB", { { "archive.sqlite", std::string(131072, 'x') } }, false },
        { "index and manifest", { { "archive.sqlite", std::string(4096, 'x') }, { "manifest.json", "{}" } }, false },
        { "messages", { { "messages/INBOX/1.eml", "x" } }, false },
    };
    for (const Case& c : cases) {
        // Each case starts from a destination that holds only its listed files.
        fs::remove_all(base);
        fs::create_directories(destination);
        for (const auto& [name, bytes] : c.existing)
            writeFile(destination / name, bytes);
        if (c.replaced) {
            EXPECT_EQ(importFailure(service, root, base), "imported") << c.name;
            auto expected = filesBelow(root);
            expected.erase("manifest.json"); // the package's own manifest is not an archive item
            EXPECT_EQ(filesBelow(destination), expected) << c.name;
        } else {
            EXPECT_EQ(importFailure(service, root, base),
                "The destination account folder is not empty: " + destination.string())
                << c.name;
            // A refused import leaves the existing files in place and adds none.
            EXPECT_EQ(filesBelow(destination).size(), c.existing.size()) << c.name;
        }
    }
}

TEST_F(ArchiveTransferTest, ChooserWalksUpToThePackageFolder)
{
    makeArchiveRoot(root);
    writeManifest(root, "velmora-archive-v2", false);
    // Choosing a subfolder walks up to the nearest folder with a qualifying manifest.
    EXPECT_EQ(ArchiveTransferService(std::make_shared<FixedChooser>(root / "messages" / "INBOX")).chooseImportSource(), root);
    EXPECT_EQ(ArchiveTransferService(std::make_shared<FixedChooser>(root)).chooseImportSource(), root);

    // Nothing within four levels qualifies: the chosen folder itself.
    const fs::path deep = folder / "a" / "b" / "c" / "d" / "e";
    fs::create_directories(deep);
    writeManifest(folder / "a", "velmora-archive-v2", false);
    EXPECT_EQ(ArchiveTransferService(std::make_shared<FixedChooser>(deep)).chooseImportSource(), deep);
    // Starting one level higher puts "a" within reach of the walk, so "a" is returned.
    EXPECT_EQ(ArchiveTransferService(std::make_shared<FixedChooser>(deep.parent_path())).chooseImportSource(), folder / "a");
}

TEST_F(ArchiveTransferTest, LinksAndSpecialFilesInAPackageAreNeverFollowedOrKept)
{
    const fs::path package = folder / "package";
    makeArchiveRoot(package);
    writeManifest(package, "velmora-archive-v2", false);
    writeFile(folder / "outside" / "secret.txt", "secret");
    // Links to an outside file and to an outside folder, plus a link with an unusual name, are
    // planted beside real messages.
    fs::create_symlink(folder / "outside" / "secret.txt", package / "messages" / "INBOX" / "2.eml");
    fs::create_directory_symlink(folder / "outside", package / "messages" / "Linked");
    fs::create_symlink(folder / "outside" / "secret.txt", package / "folders.json.link");
    ASSERT_EQ(::mkfifo((package / "messages" / "INBOX" / "3.eml").c_str(), 0600), 0);
    // A manifest that is a FIFO would block a reader for ever; it is treated as missing.
    const fs::path fifoPackage = folder / "fifo-package";
    makeArchiveRoot(fifoPackage);
    ASSERT_EQ(::mkfifo((fifoPackage / "manifest.json").c_str(), 0600), 0);

    // Import must succeed by skipping these entries rather than failing.
    const auto imported = service.importArchive(package, base, {});
    const auto files = filesBelow(imported.destination);
    EXPECT_FALSE(files.contains("messages/INBOX/2.eml"));
    EXPECT_FALSE(files.contains("messages/INBOX/3.eml"));
    for (const auto& entry : fs::recursive_directory_iterator(imported.destination))
        EXPECT_FALSE(entry.is_symlink() || entry.is_fifo()) << entry.path();
    for (const auto& [name, bytes] : files)
        EXPECT_NE(bytes, "secret") << name;
    EXPECT_EQ(importFailure(service, fifoPackage, base), "This is not a valid Velmora archive: the manifest is missing or unsupported");
}

TEST_F(ArchiveTransferTest, CodePlantedInAnImportedIndexNeverRuns)
{
    // A package index with a trigger that would record every insert.
    const fs::path package = folder / "package";
    makeArchiveRoot(package);
    // Removes the placeholder index and WAL, so the store can create a real SQLite schema with a
    // messages table.
    fs::remove(package / "archive.sqlite");
    fs::remove(package / "archive.sqlite-wal");
    { LocalArchiveStore made(package); }
    {
        // Adds an extra table and a trigger straight through SQL, outside the store's own schema.
        velmora::testing::SQLiteProbe probe(package / "archive.sqlite");
        probe.execute("CREATE TABLE evidence (n INTEGER)");
        probe.execute("CREATE TRIGGER planted AFTER INSERT ON messages BEGIN INSERT INTO evidence VALUES (1); END");
    }
    writeManifest(package, "velmora-archive-v2", false);

    const auto imported = service.importArchive(package, base, {});
    {
        const LocalArchiveStore store(imported.destination);
        // Saving a header inserts into messages, which would fire the trigger if it had survived
        // the import.
        store.saveHeader({ 7, "INBOX", "Hello", "a@x.org", Date(1714558830) });
        EXPECT_EQ(store.load().size(), 1u);
    }
    velmora::testing::SQLiteProbe probe(imported.destination / "archive.sqlite");
    EXPECT_EQ(probe.value("SELECT count(*) FROM messages"), "1");
    // A count of zero shows the insert did not fire the planted trigger.
    EXPECT_EQ(probe.value("SELECT count(*) FROM evidence"), "0");
}

} // namespace
} // namespace velmora
