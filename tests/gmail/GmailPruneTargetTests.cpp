/*
 * Tests GmailPruneTarget::prepare, which turns a selection of archived emails into the local
 * folder copies of those emails plus one prune target per distinct email, or refuses with a fixed
 * message. Each parameterised case fills a LocalArchive with downloaded or header-only copies
 * whose stored deduplication key is correct, absent or wrong, then checks results by archive
 * index. Refusals cover protected copies, undownloaded copies, unsafe folder names, missing
 * Message-IDs and copies that share a Message-ID but differ. Separate tests cover the folder-name
 * check, file read errors passing through, and targets rereading their file on each call.
 */
#include "GmailTestSupport.h"

#include "gmail/GmailPruneTarget.h"
#include "model/GmailPruneError.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace velmora::testing {
namespace {

using ::testing::IsEmpty;

// Refusal texts are compared as whole strings, so each must match the text prepare throws
// character for character.
const std::string protectedCopy = "A selected email has a protected folder copy. Unmark it before pruning from Gmail.";
const std::string protectedWithoutIdentity =
    "A protected email has no verifiable local identity. Download it before pruning from Gmail.";
const std::string notDownloaded = "Download every selected email before pruning from Gmail.";
const std::string unsafeFolder = "The source folder name cannot be safely used for Gmail pruning.";
const std::string noMessageID = "An email has no valid Message-ID, so it cannot be safely matched in Gmail.";
const std::string differentCopies =
    "Folder copies share a Message-ID but have different contents. Pruning from Gmail was blocked.";

const std::string emailA = mail("<a@example.com>");
// Shares emailA's Message-ID but gives mail a different body, so the two copies have equal ids and
// unequal bytes.
const std::string emailAOneByteOff = mail("<a@example.com>", "Hello there!");
const std::string emailB = mail("<b@example.com>");
const std::string emailC = mail("<C.3@Example.com>");
// Has no Message-ID header at all, which is what the missing-id cases need.
const std::string withoutMessageID = "From: a@example.com\r\nSubject: No id\r\n\r\nHello.\r\n";

// Decides what each case writes into an archive entry's deduplicationKey after the entry is added.
enum class Key {
    stored, // the key of the bytes, as background indexing stores it
    none,   // not computed yet
    stale,  // a key that does not belong to the bytes
};

struct Copy {
    std::string folder;
    std::string bytes; // the email; written to disk only when downloaded
    // False makes the entry header-only, so no file exists for prepare to read.
    bool downloaded = true;
    Key key = Key::stored;
};

struct PrepareCase {
    const char* name;
    std::vector<Copy> archive;
    // All three index lists point into archive. Targets gives, in order, the copy whose folder,
    // Message-ID and bytes each target must show.
    std::vector<std::size_t> selected;
    std::vector<std::size_t> protectedOnes;
    std::string refusal; // empty when preparation succeeds
    std::vector<std::size_t> copies = {};
    std::vector<std::size_t> targets = {}; // the copies the targets were made from

    friend void PrintTo(const PrepareCase& test, std::ostream* out) { *out << test.name; }
};

class PrepareTargets : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareTargets, GivesEveryCopyAndOneTargetPerEmailOrRefuses)
{
    const PrepareCase& test = GetParam();
    LocalArchive archive;
    for (const Copy& copy : test.archive) {
        std::optional<std::string> key;
        if (copy.key == Key::stored)
            key = EmailContent::deduplicationKey(copy.bytes);
        else if (copy.key == Key::stale)
            key = "sha256:" + std::string(64, '0');
        // Only downloaded copies go through add, which writes the bytes to disk. The others get an
        // entry with no file.
        std::size_t at = copy.downloaded ? archive.add(copy.folder, copy.bytes, false)
                                         : archive.addHeaderOnly(copy.folder, std::nullopt);
        // Setting the key after adding lets the case decide it, whatever add itself stored.
        archive.messages[at].deduplicationKey = key;
    }
    // An id the archive does not hold is always part of the selection.
    std::unordered_set<UUID> selected {UUID::random()}, protectedIDs;
    for (std::size_t at : test.selected)
        selected.insert(archive.messages[at].id);
    for (std::size_t at : test.protectedOnes)
        protectedIDs.insert(archive.messages[at].id);

    // Refusal cases check only the error text and stop, since prepare returns nothing to compare.
    if (!test.refusal.empty()) {
        EXPECT_EQ(errorOf([&] { GmailPruneTarget::prepare(archive.root(), archive.messages, selected, protectedIDs); }), test.refusal);
        return;
    }
    GmailPrunePreparation prepared = GmailPruneTarget::prepare(archive.root(), archive.messages, selected, protectedIDs);
    std::vector<ArchivedMessage> expectedCopies;
    for (std::size_t at : test.copies)
        expectedCopies.push_back(archive.messages[at]);
    // Copies are compared as whole ArchivedMessage values and in archive order, so order and every
    // field matter.
    EXPECT_EQ(prepared.copies, expectedCopies);
    ASSERT_EQ(prepared.targets.size(), test.targets.size());
    for (std::size_t i = 0; i < test.targets.size(); ++i) {
        const Copy& source = test.archive[test.targets[i]];
        EXPECT_EQ(prepared.targets[i].folder, source.folder);
        EXPECT_EQ(prepared.targets[i].messageID, EmailContent::messageID(source.bytes));
        // readData goes back to the file on disk, so this checks the target points at the right
        // file.
        EXPECT_EQ(prepared.targets[i].readData(), source.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, PrepareTargets,
    ::testing::Values(
        PrepareCase {"ThreeIdenticalFolderCopiesGiveOneTargetFromTheFirst",
            {{"INBOX", emailA}, {"Work", emailB}, {"[Gmail]/Todos", emailA}, {"Travel", emailA}}, {2}, {}, "",
            {0, 2, 3}, {0}},
        PrepareCase {"CopiesWithoutStoredKeysAreFoundThroughTheirFiles",
            {{"INBOX", emailA}, {"Work", emailA, true, Key::none}}, {0}, {}, "", {0, 1}, {0}},
        PrepareCase {"TwoEmailsGiveTwoTargetsInArchiveOrder", {{"INBOX", emailB}, {"Work", emailA}, {"INBOX", emailC}},
            {2, 0}, {}, "", {0, 2}, {0, 2}},
        PrepareCase {"IDsMatchingNothingGiveNothing", {{"INBOX", emailA}}, {}, {}, "", {}, {}},
        PrepareCase {"AccentedAndSlashSeparatedFolderNamesAreAccepted",
            {{"Archivo/Rese\u00f1as/Caf\u00e9", emailA}, {"[Gmail]/Enviados", emailB}}, {0, 1}, {}, "", {0, 1},
            {0, 1}},
        PrepareCase {"ProtectedUndownloadedEmailWithAnotherKeyPasses",
            {{"INBOX", emailA}, {"Work", emailB, false}}, {0}, {1}, "", {0}, {0}},
        PrepareCase {"ProtectedFileWithoutMessageIDPasses", {{"INBOX", emailA}, {"Work", withoutMessageID}}, {0},
            {1}, "", {0}, {0}},
        PrepareCase {"OneByteDifferenceBlocks", {{"INBOX", emailA}, {"Work", emailAOneByteOff}}, {0}, {},
            differentCopies},
        PrepareCase {"ProtectedOtherFolderCopyBlocks", {{"INBOX", emailA}, {"Work", emailA}}, {0}, {1}, protectedCopy},
        PrepareCase {"ProtectedSelectedCopyBlocks", {{"INBOX", emailA}}, {0}, {0}, protectedCopy},
        PrepareCase {"ProtectedLookAlikeUnderAnotherKeyBlocks",
            {{"INBOX", emailA}, {"Work", emailA, true, Key::stale}}, {0}, {1}, protectedCopy},
        PrepareCase {"ProtectedUndownloadedEmailWithoutKeyBlocksEveryPrune",
            {{"INBOX", emailA}, {"Work", emailB, false, Key::none}}, {0}, {1}, protectedWithoutIdentity},
        PrepareCase {"UndownloadedFolderCopyBlocks", {{"INBOX", emailA}, {"Work", emailA, false}}, {0}, {},
            notDownloaded},
        PrepareCase {"TabInFolderNameBlocks", {{"Travel\tWork", emailA}}, {0}, {}, unsafeFolder},
        PrepareCase {"UnsafeFolderOfAnotherCopyBlocks", {{"INBOX", emailA}, {"Old\r\nFolder", emailA}}, {0}, {},
            unsafeFolder},
        PrepareCase {"MissingMessageIDBlocks", {{"INBOX", withoutMessageID}}, {0}, {}, noMessageID}),
    [](const ::testing::TestParamInfo<PrepareCase>& info) { return info.param.name; });

TEST(GmailPruneFolderName, RefusesNewlinesAndControlCharactersOnly)
{
    // Refused names hold C0 controls, DEL, NEL and the line and paragraph separators.
    for (const char* refused : {"a\tb", "a\nb", "a\rb", "a\r\nb", "a\vb", "a\fb", "a\x01", "\x1f", "a\x7f",
             "a\u0085b", "a\u2028b", "a\u2029b"})
        EXPECT_FALSE(isSafeGmailPruneFolderName(refused)) << refused;
    // Built with an explicit length, because a plain literal would end at the NUL and never show
    // it to the check.
    EXPECT_FALSE(isSafeGmailPruneFolderName(std::string("a\0b", 3)));
    // Accepted names show that non-ASCII letters, emoji, spaces, slashes, quotes and backslashes
    // are not refused.
    for (const char* accepted : {"INBOX", "[Gmail]/Papelera", "Caf\u00e9/R\u00e9sum\u00e9s", "\u65e5\u672c\u8a9e",
             "Work / 2024", "\u00c2\u0080", "a\u2027b", "\U0001F4E6 Parcels", "\"quoted\" \\ folder"})
        EXPECT_TRUE(isSafeGmailPruneFolderName(accepted)) << accepted;
}

TEST(GmailPruneTargetPreparation, FileReadErrorsPassThroughUnchanged)
{
    LocalArchive archive;
    std::size_t inbox = archive.add("INBOX", emailA);
    // Deleting the file forces prepare's read to fail. The test expects the platform error with
    // ENOENT rather than a refusal message.
    std::filesystem::remove(*archive.messages[inbox].emlPath);
    try {
        GmailPruneTarget::prepare(archive.root(), archive.messages, {archive.messages[inbox].id}, {});
        // Reached only if prepare returned, which counts as a failure here.
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
}

TEST(GmailPruneTargetPreparation, TargetsReadTheLocalFileAnewAtEveryCall)
{
    LocalArchive archive;
    std::size_t inbox = archive.add("INBOX", emailA);
    GmailPrunePreparation prepared = GmailPruneTarget::prepare(archive.root(), archive.messages, {archive.messages[inbox].id}, {});
    ASSERT_EQ(prepared.targets.size(), 1u);
    EXPECT_EQ(prepared.targets[0].readData(), emailA);
    // Rewriting the file after prepare shows the target holds no copy of the bytes. Each readData
    // call returns what is on disk at that moment.
    writeFile(*archive.messages[inbox].emlPath, emailAOneByteOff);
    EXPECT_EQ(prepared.targets[0].readData(), emailAOneByteOff);
}

} // namespace
} // namespace velmora::testing
