/*
 * Checks moveToBin with HOME and XDG_DATA_HOME pointed into a temporary folder. A moved file must
 * land in Trash/files with its content unchanged, next to a .trashinfo whose Path has the space in
 * "Sent Items" written as %20. A missing item must throw and create no trash entry.
 */
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Trash.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace velmora::platform;
using velmora::testing::TempFolder;
using velmora::testing::writeFile;

// GIO reads HOME and XDG_DATA_HOME once per process; ctest runs each test in its own process.
TEST(MoveToBin, MovesFileIntoHomeTrashWithPercentEncodedPath)
{
    TempFolder folder;
    // GIO picks the home trash for items on the home folder's volume.
    velmora::testing::ScopedEnvironment home("HOME", folder.path().string());
    velmora::testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    std::filesystem::create_directories(folder / "data");
    Path message = folder / "archive" / "messages" / "Sent Items" / "7.eml";
    writeFile(message, "From: a\r\n\r\nbody");

    moveToBin(message);

    EXPECT_FALSE(pathExists(message));
    Path trashed = folder / "data" / "Trash" / "files" / "7.eml";
    EXPECT_EQ(readFile(trashed), "From: a\r\n\r\nbody");
    std::string info = readFile(folder / "data" / "Trash" / "info" / "7.eml.trashinfo");
    // Only the space in the last components is expected encoded; the temporary folder part is
    // matched as it stands.
    EXPECT_NE(info.find("Path=" + (folder / "archive" / "messages").string() + "/Sent%20Items/7.eml"), std::string::npos)
        << info;
}

TEST(MoveToBin, MissingItemFailsAndNothingIsCreated)
{
    TempFolder folder;
    velmora::testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    EXPECT_THROW(moveToBin(folder / "nothing.eml"), velmora::PlatformError);
    EXPECT_FALSE(pathExists(folder / "data" / "Trash" / "files" / "nothing.eml"));
}
