/*
 * Checks how the mailbox parser reads IMAP LIST response lines into ArchiveFolder values, whether
 * a flag sits in a line's flag list, and how a run of lines is split into entries when a name
 * arrives as a literal on the next line. The first test is a table: each case pairs a raw line
 * with the folder expected from it, or nullopt where the parser must refuse the line.
 */
#include "imap/IMAPMailboxParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora {
namespace {

// One table row; a nullopt folder means the line must be rejected.
struct FolderCase {
    std::string line;
    std::optional<ArchiveFolder> folder;
};

// Builds the expected value in the field order path, delimiter, selectable, so the table rows stay
// short.
ArchiveFolder folder(std::string path, std::optional<std::string> delimiter, bool selectable)
{
    return ArchiveFolder {std::move(path), std::move(delimiter), selectable};
}

TEST(IMAPMailboxParser, ReadsFolderLinesAndRefusesEverythingElse)
{
    // NIL gives no delimiter in either case, quoted names lose their escapes, lowercase flags
    // still count, only \Noselect makes a folder unselectable, and unquoted names keep brackets
    // and parentheses. Unclosed quotes, a trailing escape, a missing or empty name,
    // unparenthesised or unclosed flags, LSUB, LISTING, tagged completions and the empty line are
    // all refused.
    const std::vector<FolderCase> cases = {
        {R"(* LIST (\HasNoChildren) "/" "INBOX")", folder("INBOX", "/", true)},
        {R"(* LIST (\Noselect \HasChildren) "/" "[Gmail]")", folder("[Gmail]", "/", false)},
        {R"(* LIST () NIL Archive)", folder("Archive", std::nullopt, true)},
        {R"(* LIST () nil Archive)", folder("Archive", std::nullopt, true)},
        {R"(* LIST () "." "Say \"hi\"")", folder("Say \"hi\"", ".", true)},
        {R"(* LIST () "\\" "back\\slash")", folder("back\\slash", "\\", true)},
        {R"(* list (\noselect) "/" Lower)", folder("Lower", "/", false)},
        {R"(* LIST (\NonExistent) "/" Gone)", folder("Gone", "/", true)},
        {R"(* LIST (\HasNoChildren)   "/"    Spaced   )", folder("Spaced", "/", true)},
        {R"(* LIST () "/" "Caf&AOk-/Bin")", folder("Caf&AOk-/Bin", "/", true)},
        {R"(* LIST () "/" [brackets](and)parens)", folder("[brackets](and)parens", "/", true)},
        {R"(* LIST () "/" "Unterminated)", std::nullopt},
        {R"(* LIST () "/" "Trailing backslash\)", std::nullopt},
        {R"(* LIST () "/")", std::nullopt},
        {R"(* LIST () "/" "")", std::nullopt},
        {R"(* LIST \HasNoChildren "/" INBOX)", std::nullopt},
        {R"(* LIST (\HasNoChildren "/" INBOX)", std::nullopt},
        {R"(* LSUB () "/" INBOX)", std::nullopt},
        {R"(* LISTING () "/" INBOX)", std::nullopt},
        {R"(A0001 OK LIST completed)", std::nullopt},
        {"", std::nullopt},
    };
    for (const FolderCase& c : cases) {
        // Names the failing input line in the test output, since every case shares one assertion.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IMAPMailboxParser::folder(c.line), c.folder);
    }
}

TEST(IMAPMailboxParser, FindsFlagsCaseInsensitivelyOnListLinesOnly)
{
    // The flag must appear in the parenthesised list and match as a whole word, in any case, on a
    // LIST line only.
    EXPECT_TRUE(IMAPMailboxParser::hasFlag("\\Trash", R"(* LIST (\HasNoChildren \Trash) "/" "[Gmail]/Bin")"));
    EXPECT_TRUE(IMAPMailboxParser::hasFlag("\\Trash", R"(* list (\trash) "/" Bin)"));
    EXPECT_FALSE(IMAPMailboxParser::hasFlag("\\Trash", R"(* LIST (\HasNoChildren) "/" "\Trash")"));
    EXPECT_FALSE(IMAPMailboxParser::hasFlag("\\Trash", R"(* LSUB (\Trash) "/" Bin)"));
    EXPECT_FALSE(IMAPMailboxParser::hasFlag("\\Trash", R"(* LIST (\TrashCan) "/" Bin)"));
}

TEST(IMAPMailboxParser, TakesNamesSentAsLiteralsFromTheFollowingLine)
{
    // {13} matches the 13 bytes of the next line exactly, and that text is taken as sent, with no
    // unescaping. {20} is longer than "short", so that name would have needed a line break.
    const std::vector<std::string> lines = {
        R"(* LIST (\HasNoChildren) "/" {13})",
        "Folder \"one\"\\",
        R"(* LIST (\Noselect) "/" {3})",
        "Top",
        R"(* LIST () "/" {20})",
        "short",
        R"(* LIST () "/" "{4}")",
        R"(* LIST () "/" Plain)",
        "A0002 OK LIST done",
    };
    auto entries = IMAPMailboxParser::entries(lines);
    // Nine lines give five entries: each line after a {n} LIST line is taken as its name, even
    // "short", and the tagged OK is dropped.
    ASSERT_EQ(entries.size(), 5u);
    // An entry keeps the LIST line itself, not the line that held the name.
    EXPECT_EQ(entries[0].line, lines[0]);
    EXPECT_EQ(entries[0].folder, folder("Folder \"one\"\\", "/", true));
    EXPECT_EQ(entries[1].folder, folder("Top", "/", false));
    EXPECT_EQ(entries[2].folder, std::nullopt) << "a name longer than its line held a line break";
    EXPECT_EQ(entries[3].folder, folder("{4}", "/", true)) << "a quoted name is never a literal";
    EXPECT_EQ(entries[4].folder, folder("Plain", "/", true));
}

} // namespace
} // namespace velmora
