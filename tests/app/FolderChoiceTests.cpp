/*
 * Tests folder selection on a MailAccount: syncsFolder decides from the include and exclude
 * patterns whether a folder is synced, and choosingFolder edits those patterns when a folder is
 * ticked or unticked.
 */
#include "app/FolderChoice.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Account with only the two pattern lists set, all other fields left at their defaults.
MailAccount choosing(std::vector<std::string> include, std::vector<std::string> exclude)
{
    MailAccount account;
    account.includeFolders = std::move(include);
    account.excludeFolders = std::move(exclude);
    return account;
}

} // namespace

TEST(FolderChoice, PatternsMatchThePathOrTheShownNameInAnyCase)
{
    struct Case {
        std::vector<std::string> include, exclude;
        const char* folder;
        bool synced;
    };
    const std::vector<Case> cases {
        { {}, {}, "Anything", true },
        { {}, { "spam" }, "Spam", false },
        { {}, { "[Gmail]/All Mail" }, "[Gmail]/All Mail", false }, // brackets taken as written
        { {}, { "[Gmail]/All Mail" }, "[Gmail]/Sent Mail", true },
        { {}, { "Archive/*" }, "Archive/2019/Trips", false },
        { {}, { "Archive/*" }, "Archive", true },
        { {}, { "Reçus*" }, "Re&AOc-us sp&AOk-ciaux", false }, // the shown name
        { { "INBOX", "Work*" }, {}, "inbox", true },
        { { "INBOX", "Work*" }, {}, "Work Projects", true },
        { { "INBOX", "Work*" }, {}, "Spam", false },
        { { "Work*" }, { "Work/Old" }, "Work/Old", false }, // an exclusion wins
    };
    for (const Case& c : cases)
        EXPECT_EQ(syncsFolder(choosing(c.include, c.exclude), c.folder), c.synced) << c.folder;
}

TEST(FolderChoice, TickingAFolderEditsThePatternsTheLeastItCan)
{
    MailAccount account = choosing({}, { "Spam*" });
    // Unticking adds the exact folder name to the excludes; ticking it again removes only that
    // entry.
    account = choosingFolder(account, "Trash", false);
    EXPECT_EQ(account.excludeFolders, (std::vector<std::string> { "Spam*", "Trash" }));
    account = choosingFolder(account, "Trash", true);
    EXPECT_EQ(account.excludeFolders, (std::vector<std::string> { "Spam*" }));
    // A wildcard the person wrote stays, and still rules.
    account = choosingFolder(account, "Spam", true);
    EXPECT_FALSE(syncsFolder(account, "Spam"));
    // With includes, ticking a folder includes it.
    account = choosingFolder(choosing({ "INBOX" }, {}), "Work", true);
    EXPECT_EQ(account.includeFolders, (std::vector<std::string> { "INBOX", "Work" }));
    EXPECT_TRUE(syncsFolder(account, "Work"));
}
