/*
 * Checks mail export against a real store from the StoreTest fixture: how mboxEntry quotes From
 * lines, how exportMail writes each folder as a Maildir or as one mbox file with the messages'
 * exact bytes, and that exportMail refuses to write through a symbolic link placed in the
 * destination. exportMail takes the store, a destination, a format, a folder filter, a
 * string-mapping function and a progress callback. The filter is empty in most calls here and
 * names one folder in the mbox run. The tests read the results back from disk with filesBelow.
 */
#include "archive/MailExport.h"
#include "archive/StoreFixture.h"
#include "platform/Error.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>

namespace velmora {
namespace {

using namespace velmora::testing;
namespace fs = std::filesystem;

using MailExportTest = StoreTest;

// Passed as exportMail's name-mapping argument, so any renaming seen in the output comes from
// exportMail itself and not from this function.
std::string identity(const std::string& folder)
{
    return folder;
}

// Every regular file below `folder` by its path relative to it, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    // Keyed by relative path in a sorted map, so two runs compare equal only when they give the
    // same names with the same bytes, whatever order the directory iteration used.
    std::map<std::string, std::string> files;
    // recursive_directory_iterator throws when folder does not exist, so this is called only after
    // an export has created the destination.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = platform::readFile(entry.path());
    return files;
}

// Each case pairs a message with the text expected after the fixed From_ line. A line starting
// with "From " gains one '>', and so does a line with '>'s before "From ". "Fromage" is untouched.
// The entry always ends with a blank line, with a newline added first when the message lacks one.
TEST(MailExport, MboxEntriesQuoteFromLinesReversibly)
{
    struct Case {
        std::string message, body;
    };
    const std::vector<Case> cases {
        { "Subject: a\r\n\r\nFrom here\r\n", "Subject: a\r\n\r\n>From here\r\n\n" },
        { "Subject: a\n\n>From quoted\n>>From twice\nFromage\n", "Subject: a\n\n>>From quoted\n>>>From twice\nFromage\n\n" },
        { "From the start\n", ">From the start\n\n" },
        { "No newline at the end", "No newline at the end\n\n" },
    };
    for (const Case& c : cases) {
        // Date(0) is the epoch, which the From_ line prints as Thu Jan  1 00:00:00 1970, with the
        // day padded to two places.
        const std::string entry = mboxEntry(c.message, Date(0));
        EXPECT_EQ(entry, "From MAILER-DAEMON Thu Jan  1 00:00:00 1970\n" + c.body) << c.message;
    }
}

TEST_F(MailExportTest, WritesEachFolderAsMaildirAndMboxWithTheExactBytes)
{
    // There are five messages: two in INBOX, one in a child folder named cur, one whose folder
    // name climbs out with "..", and one in Work whose file is then deleted.
    const auto one = store.saveRawMessage(remoteMessage("INBOX", 1, "One"));
    const auto two = store.saveRawMessage(remoteMessage("INBOX", 2, "Two"));
    // A subfolder named like a Maildir part, and names that try to leave.
    const auto nested = store.saveRawMessage(remoteMessage("INBOX/cur", 3, "Nested"));
    const auto escaping = store.saveRawMessage(remoteMessage("../../escape", 4, "Escape"));
    const auto gone = store.saveRawMessage(remoteMessage("Work", 5, "Gone"));
    // Removing the stored file makes this the one message counted in result.missing, while the
    // other four are exported.
    fs::remove(*gone.emlPath);

    const fs::path maildir = folder / "maildir";
    std::vector<MailExportProgress> seen;
    MailExportResult result = exportMail(store, maildir, MailExportFormat::maildir, {}, identity,
        [&](const MailExportProgress& progress) { seen.push_back(progress); });
    EXPECT_EQ(result.messages, 4);
    EXPECT_EQ(result.missing, 1);
    ASSERT_FALSE(seen.empty());
    // Progress counts every message looked at, the missing one included, so done and total both
    // end at 5.
    EXPECT_EQ(seen.back().done, 5);
    EXPECT_EQ(seen.back().total, 5);

    const auto files = filesBelow(maildir);
    std::map<std::string, int> perFolder;
    std::multiset<std::string> bytes;
    for (const auto& [path, contents] : files) {
        const fs::path file(path);
        // Every Maildir file goes in its folder's cur directory with the ":2," info suffix, which
        // carries no flags.
        EXPECT_EQ(file.parent_path().filename(), "cur") << path;
        EXPECT_TRUE(file.filename().string().ends_with(":2,")) << path;
        // Two parent_path steps strip the file name and cur, leaving the exported folder the file
        // is counted under.
        ++perFolder[file.parent_path().parent_path().string()];
        bytes.insert(contents);
    }
    EXPECT_EQ(perFolder["INBOX"], 2);
    EXPECT_EQ(perFolder.size(), 3u); // INBOX, its mapped "cur" child, the mapped escape
    EXPECT_EQ(bytes, (std::multiset<std::string> { platform::readFile(*one.emlPath), platform::readFile(*two.emlPath),
                         platform::readFile(*nested.emlPath), platform::readFile(*escaping.emlPath) }));
    // The "../../escape" name must not create a folder named escape directly under the temporary
    // folder.
    EXPECT_FALSE(fs::exists(folder / "escape"));

    // Run again: the same files, replaced, none added.
    exportMail(store, maildir, MailExportFormat::maildir, {}, identity, {});
    // Equal maps mean the second run overwrote each file under its earlier name and added none.
    EXPECT_EQ(filesBelow(maildir), files);

    const fs::path mbox = folder / "mbox";
    // The filter limits the run to INBOX. The single file expected below shows that the INBOX/cur
    // child is not exported with it.
    result = exportMail(store, mbox, MailExportFormat::mbox, { "INBOX" }, identity, {});
    EXPECT_EQ(result.folders, 1);
    EXPECT_EQ(filesBelow(mbox).size(), 1u);
    const std::string inbox = platform::readFile(mbox / "INBOX.mbox");
    EXPECT_NE(inbox.find(platform::readFile(*one.emlPath)), std::string::npos);
    // The mbox file opens with a From_ separator line and not with the first message's headers.
    EXPECT_EQ(inbox.find("From MAILER-DAEMON "), 0u);
}

TEST_F(MailExportTest, ALinkPlantedInTheDestinationIsNotFollowed)
{
    store.saveRawMessage(remoteMessage("INBOX", 1, "One"));
    const fs::path elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path destination = folder / "export";
    fs::create_directories(destination);
    fs::create_directory_symlink(elsewhere, destination / "INBOX");

    EXPECT_THROW(exportMail(store, destination, MailExportFormat::maildir, {}, identity, {}), PlatformError);
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::create_symlink(elsewhere / "file", destination / "INBOX.mbox");
    EXPECT_THROW(exportMail(store, destination, MailExportFormat::mbox, {}, identity, {}), PlatformError);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

} // namespace
} // namespace velmora
