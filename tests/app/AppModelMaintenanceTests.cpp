/*
 * Tests the controller's archive maintenance: .eml import counts, date repair, moving the archive,
 * export and import of packages including hostile ones, in-place adoption, and snapshot folders.
 * FixedChooser answers every folder question with a preset path, so each action that asks for a
 * folder is steered by setting it first. MaintenanceTest saves an account and syncs messages
 * through the scripted server, and can start a second installation with its own settings and
 * archive location that shares the scheduler, keyring and server. snapshotContents reads a
 * snapshot back through the system tar.
 */
#include "app/AppModelFixture.h"
#include "app/ArchiveWriterLock.h"
#include "app/MessageReading.h"
#include "archive/SQLiteProbe.h"
#include "platform/FileSystem.h"

using namespace velmora;
using velmora::testing::AppModelTest;
using velmora::testing::ScopedEnvironment;
using velmora::testing::SQLiteProbe;
using velmora::testing::writeFile;

namespace {

// Answers every folder question with one fixed folder.
class FixedChooser : public platform::FolderChooser {
public:
    // Returned to every chooseFolder call; tests set it before moveArchive, exportArchive or
    // importArchive.
    std::optional<platform::Path> folder;

    std::optional<platform::Path> chooseFolder(const std::string&, const std::string&, const std::string&) override
    {
        return folder;
    }
    // No file choices are ever offered.
    std::vector<platform::Path> chooseFiles(const std::string&, const std::string&, const std::string&) override
    {
        return {};
    }
};

class MaintenanceTest : public AppModelTest {
protected:
    // Hands the fixed chooser to start() through the base fixture's chooser.
    MaintenanceTest() { chooser = fixedChooser; }

    MailAccount account {UUID::random(), "Me", "me@example.org", "imap.example.org", 993, true, {}, {}};

    // Saves the account and its password, starts the controller, and syncs count messages into the
    // archive.
    std::shared_ptr<AppModel> startWithMessages(int count)
    {
        settings().saveAccount(account, SettingsStore::sourceKey);
        keychain->passwords[account.emailAddress] = "app password";
        auto model = start();
        server->onScan = deliver(count);
        model->startFullScan(true);
        scheduler.runUntilIdle();
        return model;
    }

    // A second installation: its own settings file and default archive location.
    std::shared_ptr<AppModel> startInstallation(const std::string& name, std::optional<MailAccount> source = {})
    {
        // Its own settings file, and below at 684 its own application-support folder, so its
        // default archive location differs from the main controller's.
        SettingsStore store(std::make_shared<JSONFileSettingsDomain>(folder / name / "settings.json"), nullptr);
        if (source)
            store.saveAccount(*source, SettingsStore::sourceKey);
        AppServices services;
        services.scheduler = &scheduler;
        services.keychain = keychain;
        services.imap = server;
        services.settingsStore = store;
        services.applicationSupport = folder / name / "velmora";
        services.observeSleepAndWake = false;
        services.chooser = fixedChooser;
        auto model = AppModel::create(services);
        scheduler.runUntilIdle();
        return model;
    }

    // Exports into folder/exports and returns the single package there; a caller exporting again
    // must clear that folder first, as the hostile test does.
    platform::Path exportPackage(AppModel& model)
    {
        std::filesystem::create_directories(folder / "exports");
        fixedChooser->folder = folder / "exports";
        model.exportArchive();
        auto packages = platform::listFolder(folder / "exports", true);
        EXPECT_EQ(packages.size(), 1u);
        EXPECT_EQ(*model.lastActivity, "Archive exported to " + packages.at(0).path.filename().string());
        return packages.at(0).path;
    }

    // A minimal message carrying only this subject, with no Message-ID.
    static std::string eml(const std::string& subject)
    {
        return "From: Ann <ann@example.org>\r\nSubject: " + subject
            + "\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n\r\nHello\r\n";
    }

    std::shared_ptr<FixedChooser> fixedChooser = std::make_shared<FixedChooser>();
};

} // namespace

TEST_F(MaintenanceTest, ImportTextsCountImportedFailedAndSkippedFiles)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> files; // name, content ("" leaves it missing; "/" a folder)
        std::string activity;
        std::int64_t imported, failed, skipped;
        std::vector<std::string> reasonsGiven; // the files named with a reason
    };
    // Cases run in order on one controller, so imported messages accumulate from case to case.
    const Case cases[] = {
        {{{"one.eml", eml("First")}}, "Imported First", 1, 0, 0, {}},
        {{{"a.eml", eml("Second")}, {"b.eml", eml("Third")}}, "Imported 2 messages", 2, 0, 0, {}},
        {{{"CAPS.EML", eml("Capitals")}}, "Imported Capitals", 1, 0, 0, {}},
        {{{"note.txt", "text"}}, "Skipped 1 file — only .eml files can be imported", 0, 0, 1, {"note.txt"}},
        {{{"x.txt", "x"}, {"y.txt", "y"}}, "Skipped 2 files — only .eml files can be imported", 0, 0, 2, {"x.txt", "y.txt"}},
        {{{"ok.eml", eml("Mixed")}, {"gone.eml", ""}, {"z.txt", "z"}}, "Imported Mixed — 1 failed, 1 skipped", 1, 1, 1,
            {"gone.eml", "z.txt"}},
        {{{"gone.eml", ""}, {"gone2.eml", ""}}, "Could not import 2 files", 0, 2, 0, {"gone.eml", "gone2.eml"}},
        // A folder named like a message is declined by the store: nothing counts.
        {{{"folder.eml", "/"}}, "Could not import 2 files", 0, 0, 0, {"folder.eml"}},
    };
    settings().saveAccount(account, SettingsStore::sourceKey);
    auto model = start();
    // Running total of imports, compared with the archive after each case.
    std::size_t expectedMessages = 0;
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.activity);
        std::vector<platform::Path> urls;
        for (const auto& [name, content] : test.files) {
            // Each case gets its own input folder (in0, in1, …), so file names may repeat across
            // cases.
            auto path = folder / ("in" + std::to_string(index)) / name;
            if (content == "/")
                std::filesystem::create_directories(path);
            else if (!content.empty())
                writeFile(path, content);
            urls.push_back(path);
        }
        ++index;
        auto counts = model->importEML(urls);
        expectedMessages += static_cast<std::size_t>(test.imported);
        EXPECT_EQ(*model->lastActivity, test.activity);
        EXPECT_EQ(model->connectionStatus->text, test.activity);
        EXPECT_EQ(counts.imported, test.imported);
        EXPECT_EQ(counts.failed, test.failed);
        EXPECT_EQ(counts.skipped, test.skipped);
        std::vector<std::string> named;
        for (const auto& [file, reason] : counts.reasons) {
            named.push_back(file.filename().string());
            EXPECT_FALSE(reason.empty()) << file;
        }
        EXPECT_EQ(named, test.reasonsGiven);
        EXPECT_EQ(model->messages->size(), expectedMessages);
        EXPECT_EQ(*model->archiveStatus, ArchiveStatus::ready(static_cast<std::int64_t>(expectedMessages)));
        // index is already incremented, so this is the second case: b.eml was imported after a.eml
        // and is listed first.
        if (index == 2) {
            EXPECT_EQ((*model->messages)[0].subject, "Third") << "the last imported file comes first";
        }
    }
    scheduler.runUntilIdle();
    model.reset();
    // A new controller reads the archive from disk, proving the imports were written to the index.
    EXPECT_EQ(start()->messages->size(), expectedMessages) << "imports are indexed";
}

TEST_F(MaintenanceTest, DateRepairReportsNothingToDoThenTheRepairedCount)
{
    auto model = startWithMessages(3);
    model->repairArchiveDates();
    EXPECT_TRUE(*model->isRepairingDates);
    EXPECT_EQ(*model->lastActivity, "Checking archived email dates…");
    // Progress starts at {0, 3, 0} for three archived messages and ends at {3, 3, 0} when nothing
    // needed fixing.
    EXPECT_EQ(*model->dateRepairProgress, (DateRepairProgress {0, 3, 0}));
    scheduler.runUntilIdle();
    EXPECT_FALSE(*model->isRepairingDates);
    EXPECT_EQ(*model->lastActivity, "Email dates are already correct");
    EXPECT_EQ(*model->dateRepairProgress, (DateRepairProgress {3, 3, 0}));

    auto wrong = (*model->messages)[1];
    // Writes a wrong date straight into the database so the next repair has exactly one message to
    // fix.
    model->archiveStore().database()->updateDate(Date(0), *wrong.emlPath);
    model->repairArchiveDates();
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity, "Repaired dates for 1 messages");
    EXPECT_EQ(*model->dateRepairProgress, (DateRepairProgress {3, 3, 1}));
    // The repaired date equals the one originally read from the file.
    EXPECT_EQ((*model->messages)[1].date, wrong.date);
}

TEST_F(MaintenanceTest, MoveCopiesVerifiesAndSwitchesKeepingTheOriginal)
{
    auto model = startWithMessages(3);
    auto original = *model->archiveBaseURL;
    fixedChooser->folder = folder / "disk";
    model->moveArchive();
    // The move creates "Velmora Archive" inside the chosen folder.
    auto destination = folder / "disk" / "Velmora Archive";
    EXPECT_EQ(*model->lastActivity, "Archive moved and verified at " + destination.string() + ". The original was retained.");
    EXPECT_EQ(*model->archiveBaseURL, destination);
    // The new location is saved; "unset" would be returned only if none were.
    EXPECT_EQ(settings().loadArchiveLocation("unset"), destination);
    EXPECT_EQ(model->archiveStore().storageRoot(), destination / "accounts" / account.id.text());
    EXPECT_EQ(model->messages->size(), 3u);
    // The original index is still there after the move.
    EXPECT_TRUE(platform::pathExists(original / "accounts" / account.id.text() / "archive.sqlite"));

    // The moved archive names its own files: pruning it leaves the original alone.
    auto root = (destination / "accounts" / account.id.text()).string() + "/";
    for (const auto& message : **model->messages)
        EXPECT_EQ(message.emlPath->rfind(root, 0), 0u) << *message.emlPath;
    auto moved = (*model->messages)[0];
    // The same file's path under the original location, found by rebasing the moved path.
    auto originalFile = original / std::filesystem::path(*moved.emlPath).lexically_relative(destination);
    model->deleteMessages({moved.id}, true);
    scheduler.runUntilIdle();
    EXPECT_FALSE(platform::pathExists(*moved.emlPath));
    // Deleting through the moved archive removed only its own file.
    EXPECT_TRUE(platform::pathExists(originalFile));
}

TEST_F(MaintenanceTest, MoveRefusesTheCurrentFolderAFolderInsideItAndANonEmptyDestination)
{
    auto model = start();
    // Switches the active archive to a known location so the refusal paths can be built from it.
    model->reloadArchive(folder / "here" / "Velmora Archive");
    std::filesystem::create_directories(folder / "busy" / "Velmora Archive");
    // A hidden file alone is enough to make the destination count as non-empty.
    writeFile(folder / "busy" / "Velmora Archive" / ".hidden", "x");
    const std::pair<platform::Path, std::string> refusals[] = {
        {folder / "here", "The selected destination is already the active archive."},
        {folder / "here" / "." , "The selected destination is already the active archive."},
        {folder / "here" / "Velmora Archive" / "accounts", "The selected destination is inside the active archive."},
        {folder / "busy",
            "The destination folder is not empty: " + (folder / "busy" / "Velmora Archive").string()},
    };
    for (const auto& [chosen, reason] : refusals) {
        fixedChooser->folder = chosen;
        model->moveArchive();
        EXPECT_EQ(*model->lastActivity, "Could not move archive: " + reason);
        // Each refusal leaves the active location unchanged.
        EXPECT_EQ(*model->archiveBaseURL, folder / "here" / "Velmora Archive");
    }
    // No archive was created nested inside the active one.
    EXPECT_FALSE(platform::pathExists(folder / "here" / "Velmora Archive" / "accounts" / "Velmora Archive"));
}

TEST_F(MaintenanceTest, FailedCopyKeepsTheOriginalInUseAndSaysWhereEverythingIs)
{
    auto model = startWithMessages(1);
    auto original = *model->archiveBaseURL;
    // A plain file where a folder is expected makes the copy fail partway.
    writeFile(folder / "plain-file", "not a folder");
    fixedChooser->folder = folder / "plain-file";
    model->moveArchive();
    EXPECT_TRUE(model->lastActivity->starts_with("Could not move archive: ")) << *model->lastActivity;
    EXPECT_TRUE(model->lastActivity->ends_with(" The archive in use is still " + original.string()
        + "; the incomplete copy was left in " + (folder / "plain-file" / "Velmora Archive").string() + "."))
        << *model->lastActivity;
    EXPECT_EQ(*model->archiveBaseURL, original);
    EXPECT_EQ(model->messages->size(), 1u);
}

TEST_F(MaintenanceTest, ExportWaitsForNoOtherProcessAndSaysWhy)
{
    auto model = startWithMessages(1);
    // A writer lock held by the test stands for another process using the archive.
    auto other = ArchiveWriterLock::acquire(model->archiveStore().storageRoot());
    ASSERT_TRUE(other);
    std::filesystem::create_directories(folder / "exports");
    fixedChooser->folder = folder / "exports";
    model->exportArchive();
    EXPECT_EQ(*model->lastActivity, "Archive export failed: Another Velmora process is working on this archive");
    // The refused export leaves nothing in the exports folder.
    EXPECT_TRUE(platform::listFolder(folder / "exports", false).empty());
}

TEST_F(MaintenanceTest, ExportedPackageImportsIntoAFreshInstallation)
{
    auto source = startWithMessages(3);
    // A leftover temporary file, as an interrupted write would leave; the export must not include
    // it.
    writeFile(source->archiveStore().storageRoot() / "messages" / "INBOX" / ".incoming.tmp-a1B2c3", "half");
    auto package = exportPackage(*source);
    // A clean package: one self-contained index whose paths are relative to
    // the root, and nothing an interrupted write left behind.
    for (const char* name : {"archive.sqlite-wal", "archive.sqlite-shm", "messages/INBOX/.incoming.tmp-a1B2c3"})
        EXPECT_FALSE(platform::pathExists(package / name)) << name;
    {
        SQLiteProbe index(package / "archive.sqlite");
        // Stored paths are relative to the package root.
        EXPECT_EQ(index.value("SELECT count(*) FROM messages WHERE eml_path LIKE 'messages/INBOX/%.eml'"), "3");
    }

    auto fresh = startInstallation("second");
    // The chooser returns the package's messages subfolder, and the import still succeeds.
    fixedChooser->folder = package / "messages";
    fresh->importArchive();
    EXPECT_TRUE(*fresh->isMaintainingArchive);
    // Set at once, before the scheduler runs the import.
    EXPECT_EQ(*fresh->archiveImportProgress, (ArchiveImportProgress {"Checking archive", 0.05}));
    EXPECT_EQ(*fresh->lastActivity, "Importing archive…");
    scheduler.runUntilIdle();
    EXPECT_FALSE(*fresh->isMaintainingArchive);
    EXPECT_FALSE(fresh->archiveImportProgress->has_value());
    EXPECT_EQ(*fresh->lastActivity, "Archive imported for " + account.displayName());
    EXPECT_EQ(fresh->sourceAccount->id, account.id);
    // The installation's own account plus the imported one, which becomes the source.
    EXPECT_EQ(fresh->accounts->size(), 2u);
    EXPECT_EQ(fresh->messages->size(), 3u);
    // The imported index names the imported files, not the exporter's.
    auto root = fresh->archiveStore().storageRoot().string() + "/";
    for (const auto& message : **fresh->messages) {
        EXPECT_EQ(message.emlPath->rfind(root, 0), 0u) << *message.emlPath;
        EXPECT_TRUE(platform::pathExists(*message.emlPath));
    }
}

// Everything a snapshot holds, as one text: what the system tar extracts to stdout.
std::string snapshotContents(const platform::Path& snapshot)
{
    std::string text;
    // tar with -O writes every member's contents to stdout one after another; if popen fails the
    // result is empty text.
    FILE* pipe = ::popen(("tar -xzOf '" + snapshot.string() + "'").c_str(), "r");
    char buffer[4096];
    // Reads until fread returns 0 at end of output or on error.
    for (std::size_t count; pipe && (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        text.append(buffer, count);
    if (pipe)
        ::pclose(pipe);
    return text;
}

// A package is hostile until checked: whatever its index names, nothing
// outside the imported archive is read, copied or moved to the Bin, and the
// archive location stays where it was.
TEST_F(MaintenanceTest, AHostilePackageNeverReachesOutsideTheArchive)
{
    auto source = startWithMessages(2);
    const platform::Path canary = folder / "canary";
    writeFile(canary / "file.eml", eml("Canary"));
    // An absolute account path in the style of a schema-1 index, used to climb out from an
    // exporter's root.
    const std::string exporterRoot = "/elsewhere/accounts/" + account.id.text() + "/";
    struct Case {
        const char* name;
        std::string storedPath;
        // Defaults: a current schema, and a stored path the import should refuse.
        int schemaVersion = 2;
        bool refused = true;
        bool accountManifest = false; // an account root, as if to be used in place
    };
    const std::vector<Case> cases {
        {"absolute file", (canary / "file.eml").string()},
        {"absolute folder", canary.string()},
        {"climbing", "../../../../../../canary/file.eml"},
        {"climbing from a path of an earlier release", exporterRoot + "../../../canary/file.eml", 1},
        {"a path of an earlier release elsewhere", (canary / "file.eml").string(), 1},
        {"through a link", "messages/Linked/file.eml", 2, false},
        {"an account root outside any archive location", "", 2, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(folder / "exports");
        const platform::Path package = exportPackage(*source);
        // Rewrites the first row's path and the schema version; cases with an empty path leave the
        // index untouched.
        if (!test.storedPath.empty()) {
            SQLiteProbe index(package / "archive.sqlite");
            index.execute("UPDATE messages SET eml_path = '" + test.storedPath + "' WHERE rowid = (SELECT min(rowid) FROM messages)");
            index.execute("PRAGMA user_version = " + std::to_string(test.schemaVersion));
        }
        // A manifest at the package top makes it look like an account root to be adopted in place.
        if (test.accountManifest)
            ArchiveTransferService().writeAccountManifest(account, package);
        auto fresh = startInstallation(test.name);
        // Remembered to check that the import never moves the archive location.
        const platform::Path base = *fresh->archiveBaseURL;
        fixedChooser->folder = package;
        fresh->importArchive();
        scheduler.runUntilIdle();
        EXPECT_EQ(*fresh->lastActivity,
            "Archive imported for " + account.displayName()
                + (test.refused ? " (1 indexed message named a file outside the archive and was left out)" : ""));
        EXPECT_EQ(*fresh->archiveBaseURL, base);
        ASSERT_EQ(fresh->messages->size(), test.refused ? 1u : 2u);
        const platform::Path root = fresh->archiveStore().storageRoot();
        EXPECT_EQ(root.parent_path().parent_path(), base) << "copied into the location in use";
        // For the link case, Linked is made a symlink to the canary folder after import, so
        // following the stored relative path would lead outside.
        if (!test.storedPath.empty() && !test.refused)
            std::filesystem::create_directory_symlink(canary, root / "messages" / "Linked");

        std::unordered_set<UUID> ids;
        for (const ArchivedMessage& message : **fresh->messages) {
            ids.insert(message.id);
            // No archived message may read back as the canary's text.
            EXPECT_EQ(readArchivedMessage(root, message).text.find("Canary"), std::string::npos);
        }
        fresh->createSnapshot();
        scheduler.runUntilIdle();
        ASSERT_TRUE(fresh->lastActivity->starts_with("Snapshot created")) << *fresh->lastActivity;
        const std::string snapshot = snapshotContents(fresh->archiveStore().snapshotInfo().at(0).url);
        EXPECT_NE(snapshot.find("Subject: Message"), std::string::npos);
        // The snapshot holds the archived messages but never the canary.
        EXPECT_EQ(snapshot.find("Subject: Canary"), std::string::npos);
        // Deleting every message must leave the canary file and its folder untouched.
        fresh->deleteMessages(ids, false);
        scheduler.runUntilIdle();
        EXPECT_TRUE(fresh->messages->empty()) << *fresh->lastActivity;
        EXPECT_EQ(platform::readFile(canary / "file.eml"), eml("Canary"));
        EXPECT_EQ(platform::listFolder(canary, false).size(), 1u);
    }
}

TEST_F(MaintenanceTest, ImportIntoTheOpenAccountsOwnRootIsRefusedAndTheArchiveStaysOpen)
{
    auto source = startWithMessages(2);
    auto package = exportPackage(*source);
    fixedChooser->folder = package;
    source->importArchive();
    scheduler.runUntilIdle();
    EXPECT_EQ(*source->lastActivity, "Archive import failed: The destination account folder is not empty: "
            + source->archiveStore().storageRoot().string());
    EXPECT_EQ(source->messages->size(), 2u);
    source->createSnapshot();
    scheduler.runUntilIdle();
    // The archive still works after the refusal: a snapshot succeeds.
    EXPECT_TRUE(source->lastActivity->starts_with("Snapshot created")) << *source->lastActivity;
}

TEST_F(MaintenanceTest, AnArchiveRootElsewhereIsUsedInPlace)
{
    auto source = startWithMessages(2);
    auto root = source->archiveStore().storageRoot();
    auto other = startInstallation("other");
    auto ownAccount = *other->sourceAccount;
    // Chooses the live storage root of the first installation's account, which the other
    // installation adopts in place.
    fixedChooser->folder = root;
    other->importArchive();
    scheduler.runUntilIdle();
    auto adopted = std::find_if(other->accounts->begin(), other->accounts->end(),
        [&](const MailAccount& a) { return a.id == account.id; });
    ASSERT_NE(adopted, other->accounts->end());
    EXPECT_EQ(*other->lastActivity, "Archive ready in place for " + adopted->displayName() + " — no files were copied");
    // The archive base becomes two levels above the root (base/accounts/<id>).
    EXPECT_EQ(*other->archiveBaseURL, root.parent_path().parent_path());
    // Adopting an archive does not change which account is selected.
    EXPECT_EQ(other->sourceAccount->id, ownAccount.id) << "the selection stays";
}

TEST_F(MaintenanceTest, ImportFailureLeavesTheAccountsAsTheyWere)
{
    auto model = start();
    auto accounts = *model->accounts;
    // An empty folder has no manifest and is not a package.
    std::filesystem::create_directories(folder / "not-a-package");
    fixedChooser->folder = folder / "not-a-package";
    model->importArchive();
    scheduler.runUntilIdle();
    EXPECT_EQ(*model->lastActivity,
        "Archive import failed: This is not a valid Velmora archive: the manifest is missing or unsupported");
    EXPECT_EQ(*model->accounts, accounts);
    EXPECT_FALSE(*model->isMaintainingArchive);
}

TEST_F(MaintenanceTest, SnapshotFolderIsCreatedAndItsPathLeftToTheFrontEndWithoutADesktop)
{
    // With no X or Wayland display, revealSnapshots cannot open a file manager and returns false,
    // yet it still creates the snapshots folder.
    ScopedEnvironment display("DISPLAY", std::nullopt);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", std::nullopt);
    auto model = start();
    EXPECT_FALSE(model->revealSnapshots());
    EXPECT_TRUE(std::filesystem::is_directory(model->archiveStore().storageRoot() / "snapshots"));

    // A file where a folder is needed makes creating the snapshots folder fail, which is reported.
    writeFile(folder / "blocked", "a file where the archive root's parent should be");
    model->reloadArchive(folder / "blocked");
    EXPECT_FALSE(model->revealSnapshots());
    EXPECT_TRUE(model->lastActivity->starts_with("Could not open snapshots: ")) << *model->lastActivity;
}
