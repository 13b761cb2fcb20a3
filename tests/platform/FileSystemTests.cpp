/*
 * Checks the platform file helpers on real files in a temporary folder. atomicWrite must replace a
 * file whole, even under a concurrent reader or over a planted symlink, and leave no temporary
 * behind after success or failure. copyItem must keep symlinks and hard links as they are and
 * refuse an existing target. Listings must skip hidden entries, remove and move must throw on
 * missing paths, and the data and config folders must follow the XDG variables. Each test uses its
 * own TempFolder and ScopedEnvironment, so no files or variables carry over between tests.
 */
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace velmora;
using namespace velmora::platform;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

namespace {

// Paths are made relative to base and sorted, so comparisons don't depend on the order the listing
// returns.
std::vector<std::string> names(const std::vector<FolderEntry>& entries, const Path& base)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.path.lexically_relative(base).string());
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

TEST(AtomicWrite, ReplacesWholeFileAndLeavesNoTemporary)
{
    TempFolder folder;
    atomicWrite(folder / "a.json", "old");
    atomicWrite(folder / "a.json", "new content");
    EXPECT_EQ(readFile(folder / "a.json"), "new content");
    // Only a.json is left in the folder, so no temporary file survived the two writes.
    EXPECT_EQ(names(listFolder(folder.path(), false), folder.path()), std::vector<std::string> {"a.json"});
}

TEST(AtomicWrite, ReaderSeesOldOrNewOnly)
{
    TempFolder folder;
    // The two contents have different lengths, so a torn read shows up as a wrong size or mixed
    // bytes.
    const std::string oldText(200000, 'o'), newText(300000, 'n');
    atomicWrite(folder / "f", oldText);
    std::atomic<bool> done {false};
    // Makes 200 writes that alternate between the texts; i = 0 writes newText first.
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            atomicWrite(folder / "f", i % 2 ? oldText : newText);
        done = true;
    });
    int reads = 0;
    // The reader keeps reading until the writer finishes, and ASSERT stops the test at the first
    // torn read.
    while (!done) {
        std::string seen = readFile(folder / "f");
        ASSERT_TRUE(seen == oldText || seen == newText) << "torn read of " << seen.size() << " bytes";
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(listFolder(folder.path(), false).size(), 1u);
}

TEST(AtomicWrite, ReplacesAPlantedSymlinkInsteadOfWritingThroughIt)
{
    TempFolder folder;
    writeFile(folder / "victim", "precious");
    // target is a symlink to victim, so writing through the link would overwrite victim's content.
    ASSERT_EQ(::symlink((folder / "victim").c_str(), (folder / "target").c_str()), 0);
    atomicWrite(folder / "target", "written");
    EXPECT_EQ(readFile(folder / "victim"), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "target"));
    EXPECT_EQ(readFile(folder / "target"), "written");
}

TEST(AtomicWrite, FailureLeavesNothingBehind)
{
    TempFolder folder;
    // A missing parent folder makes the write fail.
    EXPECT_THROW(atomicWrite(folder / "missing" / "f", "x"), PlatformError);
    std::filesystem::create_directory(folder / "ro");
    atomicWrite(folder / "ro" / "f", "kept");
    // Read and execute only, with no write permission: a new file can't be created in ro.
    std::filesystem::permissions(folder / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_THROW(atomicWrite(folder / "ro" / "f", "lost"), PlatformError);
        EXPECT_EQ(readFile(folder / "ro" / "f"), "kept");
    }
    // One entry is expected either way. TempFolder's destructor adds the owner permissions back so
    // ro can still be removed.
    EXPECT_EQ(listFolder(folder / "ro", false).size(), 1u);
}

TEST(CopyItem, CopiesTreeWithLinksAsLinksAndRefusesAnExistingTarget)
{
    TempFolder folder;
    writeFile(folder / "src" / "a" / "1.eml", "one");
    writeFile(folder / "outside", "secret");
    ASSERT_EQ(::symlink((folder / "outside").c_str(), (folder / "src" / "link").c_str()), 0);
    // A file with two names in the tree keeps one file with two names.
    ASSERT_EQ(::link((folder / "src" / "a" / "1.eml").c_str(), (folder / "src" / "2.eml").c_str()), 0);
    copyItem(folder / "src", folder / "dst");
    EXPECT_EQ(readFile(folder / "dst" / "a" / "1.eml"), "one");
    // The two names in dst share one file, but that file is not the one in src.
    EXPECT_TRUE(std::filesystem::equivalent(folder / "dst" / "a" / "1.eml", folder / "dst" / "2.eml"));
    EXPECT_FALSE(std::filesystem::equivalent(folder / "src" / "2.eml", folder / "dst" / "2.eml"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dst" / "link"));
    // The link is copied with its target unchanged, so it still points outside the tree.
    EXPECT_EQ(std::filesystem::read_symlink(folder / "dst" / "link"), folder / "outside");

    try {
        copyItem(folder / "src", folder / "dst");
        FAIL() << "copy onto an existing target succeeded";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), EEXIST);
    }
}

TEST(TreeListing, SkipsHiddenEntriesAndReportsSizes)
{
    TempFolder folder;
    writeFile(folder / "INBOX" / "1.eml", "12345");
    writeFile(folder / ".hidden" / "2.eml", "x");
    writeFile(folder / "INBOX" / ".partial", "x");
    // enumerateTree recurses and drops the hidden folder and the hidden file.
    EXPECT_EQ(names(enumerateTree(folder.path()), folder.path()), (std::vector<std::string> {"INBOX", "INBOX/1.eml"}));
    auto entries = listFolder(folder / "INBOX", true);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].isRegularFile);
    EXPECT_EQ(entries[0].size, 5);
    // With false, the hidden .partial is listed as well, giving 2 entries against 1 with true.
    EXPECT_EQ(listFolder(folder / "INBOX", false).size(), 2u);
    EXPECT_EQ(fileSize(folder / "INBOX" / "1.eml"), 5);
    // fileSize of a folder has no value.
    EXPECT_FALSE(fileSize(folder / "INBOX").has_value());
}

TEST(RemoveAndMove, WorkOnTreesAndReportMissingPaths)
{
    TempFolder folder;
    writeFile(folder / "a" / "b" / "c", "x");
    moveItem(folder / "a", folder / "z");
    EXPECT_TRUE(pathExists(folder / "z" / "b" / "c"));
    removeItem(folder / "z");
    EXPECT_FALSE(pathExists(folder / "z"));
    EXPECT_THROW(removeItem(folder / "z"), PlatformError);
    EXPECT_THROW(moveItem(folder / "z", folder / "y"), PlatformError);
}

TEST(ApplicationFolders, FollowXDGAndIgnoreRelativeValues)
{
    velmora::testing::ScopedEnvironment home("HOME", "/home/someone");
    {
        velmora::testing::ScopedEnvironment data("XDG_DATA_HOME", "/data");
        // An absolute XDG_DATA_HOME is used as it is, with velmora appended.
        EXPECT_EQ(velmoraDataFolder(), Path("/data/velmora"));
    }
    // A relative XDG_DATA_HOME is ignored and an unset XDG_CONFIG_HOME falls back, so both folders
    // are derived from HOME.
    velmora::testing::ScopedEnvironment data("XDG_DATA_HOME", "relative");
    velmora::testing::ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(applicationDataFolder(), Path("/home/someone/.local/share"));
    EXPECT_EQ(configFolder(), Path("/home/someone/.config"));
}
