/*
 * Tests the folder report, a text record of the server's LIST and SELECT answers kept under the
 * velmora data folder. Each fixture test points XDG_DATA_HOME at a fresh temporary folder, so
 * url() and write() touch only that folder. The tests follow the report's order of use.
 * recordDiscovery opens the text with a header and the LIST sections, and recordSelection appends
 * only after that. The text stops growing at maximumSize, and write rewrites the file only when
 * the recorded answers differ from what is already there.
 */
#include "imap/IMAPFolderReport.h"
#include "model/Date.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace velmora {
namespace {

using testing::ScopedEnvironment;
using testing::TempFolder;

class IMAPFolderReportTest : public ::testing::Test {
protected:
    TempFolder data;
    // xdg is declared after data because its initializer reads data's path, and members are built
    // in declaration order.
    ScopedEnvironment xdg {"XDG_DATA_HOME", data.path().string()};

    // Reads the file back from the same path the report writes to.
    std::string report() const { return platform::readFile(IMAPFolderReport::url()); }
};

TEST_F(IMAPFolderReportTest, LivesInTheVelmoraDataFolder)
{
    EXPECT_EQ(IMAPFolderReport::url(), data.path() / "velmora" / "imap-folders.txt");
}

TEST_F(IMAPFolderReportTest, DiscoveryWritesTheHeaderAndOneSectionPerListLine)
{
    IMAPFolderReport folders;
    // Only LIST lines get a section, matched in any case. The greeting, the LSUB line and the
    // tagged completion produce nothing, while the lower-case list line gets a section but is
    // skipped as unrecognised.
    folders.recordDiscovery({
        "* OK greeting",
        R"(* LIST (\HasNoChildren) "/" "INBOX")",
        R"(* LIST (\Noselect) "/" "[Gmail]")",
        R"(* list () "/" "Unterminated)",
        R"(* LSUB () "/" "Subscribed")",
        "A0002 OK done",
    });
    folders.write();
    std::string text = report();
    const std::string header = "Velmora folder report\nCreated: ";
    // ASSERT stops the test here, because the substr offsets below depend on the header being
    // present.
    ASSERT_EQ(text.substr(0, header.size()), header);
    // The creation time in UTC, to the second: 2026-03-01T09:30:00Z.
    std::string created = text.substr(header.size(), 20);
    // Twenty characters hold exactly that form. Parsing them, checking the trailing Z and
    // comparing with now within 60 s pins them as a UTC time taken during this test.
    ASSERT_TRUE(Date::fromISO8601(created)) << created;
    EXPECT_EQ(created.back(), 'Z');
    EXPECT_LT(Date::now().secondsSince1970() - Date::fromISO8601(created)->secondsSince1970(), 60);
    // After the timestamp come the command line and, for each LIST line, the raw server text
    // followed by either the folder name or the skip note. A \Noselect folder and an unterminated
    // quote both lead to the skip note.
    EXPECT_EQ(text.substr(header.size() + 20),
        "\nCommand: LIST \"\" \"*\"\n\n"
        "Server: * LIST (\\HasNoChildren) \"/\" \"INBOX\"\nInterpreted folder: INBOX\n\n"
        "Server: * LIST (\\Noselect) \"/\" \"[Gmail]\"\nInterpreted folder: Skipped (not selectable or unrecognised format)\n\n"
        "Server: * list () \"/\" \"Unterminated\nInterpreted folder: Skipped (not selectable or unrecognised format)\n\n");
}

TEST_F(IMAPFolderReportTest, SelectionsAreAppendedWithTheirCountLines)
{
    IMAPFolderReport folders;
    // An empty discovery still writes the header, which selections need before they are recorded.
    folders.recordDiscovery({});
    std::string before = folders.text();
    // Only lines of exactly three words are kept: an asterisk, a number, and EXISTS or RECENT in
    // any case. Lines such as '* 3 EXISTS extra' and '* x EXISTS' are dropped, as are FLAGS and
    // the tagged line. The name is escaped and the flag becomes OK or FAILED.
    folders.recordSelection("Sent \"Items\"", {"* FLAGS (\\Seen)", "* 12 EXISTS", "* 0 recent", "* 3 EXISTS extra",
                                                 "* x EXISTS", "A0003 OK [READ-WRITE] done"},
        true);
    folders.recordSelection("Gone", {"A0004 NO no such folder"}, false);
    EXPECT_EQ(folders.text(), before
            + "SELECT \"Sent \\\"Items\\\"\": OK\nServer: * 12 EXISTS\nServer: * 0 recent\n\n"
              "SELECT \"Gone\": FAILED\n\n");
}

TEST_F(IMAPFolderReportTest, SelectionsNeedADiscoveryAndStopAtTwoMebibytes)
{
    IMAPFolderReport folders;
    folders.recordSelection("INBOX", {"* 1 EXISTS"}, true);
    EXPECT_EQ(folders.text(), "");
    // With empty text, write creates no file at all, not even an empty one.
    folders.write();
    EXPECT_FALSE(std::filesystem::exists(IMAPFolderReport::url())) << "nothing to write";

    std::vector<std::string> lines;
    // Twenty thousand LIST sections make the discovery itself large before any selections are
    // added.
    for (int i = 0; i < 20000; ++i)
        lines.push_back("* LIST () \"/\" \"Folder " + std::to_string(i) + "\"");
    folders.recordDiscovery(lines);
    // The loop relies on the text reaching maximumSize; from then on a further selection, even an
    // empty one, leaves it unchanged.
    while (folders.text().size() < IMAPFolderReport::maximumSize)
        folders.recordSelection("INBOX", {std::string(1000, 'x')}, true);
    std::string full = folders.text();
    folders.recordSelection("INBOX", {}, true);
    EXPECT_EQ(folders.text(), full);
}

TEST_F(IMAPFolderReportTest, TheFileIsRewrittenOnlyWhenTheAnswersChange)
{
    IMAPFolderReport first;
    first.recordDiscovery({R"(* LIST () "/" "INBOX")"});
    first.write();
    auto written = std::filesystem::last_write_time(IMAPFolderReport::url());
    // The file is back-dated by an hour so that an untouched file can be told from a rewritten one
    // by its timestamp.
    std::filesystem::last_write_time(IMAPFolderReport::url(), written - std::chrono::hours(1));

    IMAPFolderReport same; // another run, another creation time, the same answers
    same.recordDiscovery({R"(* LIST () "/" "INBOX")"});
    same.write();
    // The new creation time alone does not count as a change, so the file keeps its back-dated
    // time.
    EXPECT_EQ(std::filesystem::last_write_time(IMAPFolderReport::url()), written - std::chrono::hours(1));

    IMAPFolderReport other;
    other.recordDiscovery({R"(* LIST () "/" "INBOX")"});
    other.recordSelection("INBOX", {"* 3 EXISTS"}, true);
    other.write();
    // The added selection changes the answers, so the file now holds exactly other's text.
    EXPECT_EQ(report(), other.text());
}

TEST_F(IMAPFolderReportTest, AnUnwritableFolderIsIgnored)
{
    // A plain file where the velmora folder belongs makes the write fail, and write must absorb
    // that failure.
    testing::writeFile(data.path() / "velmora", "a file where the folder should be");
    IMAPFolderReport folders;
    folders.recordDiscovery({R"(* LIST () "/" INBOX)"});
    EXPECT_NO_THROW(folders.write());
}

TEST(IMAPFolderReportName, EscapesQuotesBackslashesAndControlCharacters)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"INBOX", R"("INBOX")"},
        {R"(a\b"c'd)", R"("a\\b\"c\'d")"},
        {std::string("t\tr\rn\nz\0", 8), R"("t\tr\rn\nz\0")"},
        {"bell\x07 del\x7f c1\xc2\x85", R"("bell\u{7} del\u{7f} c1\u{85}")"},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(IMAPFolderReport::escapedName(name), expected);
}

} // namespace
} // namespace velmora
