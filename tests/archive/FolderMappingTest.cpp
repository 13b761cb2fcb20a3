/*
 * Checks how folderDirectory maps server folder names to directories under a messages root. Safe
 * names come through verbatim, with '/' splitting them into nested directories. Unsafe pieces
 * (backslash, colon, dot names, empty) get a cleaned name plus "~" and an eight-character suffix
 * that is the same on every call. A sweep over awkward names then checks that each result lies
 * below the root, that no piece is empty, starts with '.', holds a forbidden character or runs
 * past 209 bytes, and that no two folders share a directory.
 */
#include "archive/FolderMapping.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora {
namespace {

// Only compared lexically, so nothing on disk is needed.
const platform::Path root = "/archive/messages";

TEST(FolderMapping, SafeFolderNamesMapToTheirOwnDirectories)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INBOX", "INBOX"},
        {"[Gmail]/Sent Mail", "[Gmail]/Sent Mail"},
        {"Archive/2019/Trips", "Archive/2019/Trips"},
        {"Archive.2019", "Archive.2019"}, // other delimiters are not split
        {"Work_Clients_2024", "Work_Clients_2024"},
        {"Entwürfe", "Entwürfe"},
        {"Imported", "Imported"},
    };
    for (const auto& [folder, directory] : cases)
        EXPECT_EQ(folderDirectory(root, folder), root / directory) << folder;
}

TEST(FolderMapping, UnsafePiecesGetASafeNameWithAHashSuffix)
{
    std::string mapped = folderDirectory(root, "Work\\Clients:2024").filename().string();
    EXPECT_TRUE(mapped.starts_with("Work_Clients_2024~")) << mapped;
    // The suffix after "~" is eight characters.
    EXPECT_EQ(mapped.size(), std::string("Work_Clients_2024~").size() + 8);
    EXPECT_EQ(folderDirectory(root, "Work\\Clients:2024"), folderDirectory(root, "Work\\Clients:2024"));
    // Dots are not kept as a name, so ".." cannot climb out of the root.
    EXPECT_TRUE(folderDirectory(root, "..").filename().string().starts_with("__~"));
    // A name with nothing left after splitting falls back to "Unknown".
    EXPECT_TRUE(folderDirectory(root, "/").filename().string().starts_with("Unknown~"));
    EXPECT_LE(folderDirectory(root, std::string(400, 'x')).filename().string().size(), 209u);
}

TEST(FolderMapping, EveryFolderStaysInsideMessagesAndNoTwoFoldersShareADirectory)
{
    // Mixes names that clean to the same text as a safe name ("Work_Clients_2024"), dot and slash
    // tricks, an empty name, an embedded NUL and overlong names.
    const std::vector<std::string> folders = {"INBOX", "Work\\Clients:2024", "Work_Clients_2024", "Work:Clients\\2024",
        ".", "..", "...", "a/../..", "../../etc", "a/./b", "a/b", "a//b", "a/b/", "/", "//", "", "Unknown", ".hidden",
        "_hidden", "x~0123abcd", "x", std::string(300, 'y'), std::string(300, 'y') + "z", "tab\there", std::string("nul\0byte", 8),
        "nul", "Entwürfe", std::string("\xC3\xA9") + std::string(199, 'e')};
    std::set<platform::Path> seen;
    for (const std::string& folder : folders) {
        platform::Path directory = folderDirectory(root, folder);
        platform::Path relative = directory.lexically_relative(root);
        ASSERT_FALSE(relative.empty()) << folder;
        for (const platform::Path& piece : relative) {
            std::string name = piece.string();
            EXPECT_FALSE(name.empty() || name.front() == '.') << folder << " -> " << directory;
            // Built with length 4 so the NUL byte is part of the set; a plain literal would stop
            // at it.
            EXPECT_EQ(name.find_first_of(std::string("\\:\t\0", 4)), std::string::npos) << folder;
            EXPECT_LE(name.size(), 209u) << folder;
        }
        // A repeat directory means two folders would write into one place.
        EXPECT_TRUE(seen.insert(directory).second) << folder << " shares " << directory;
    }
}

} // namespace
} // namespace velmora
