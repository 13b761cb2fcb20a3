/*
 * Exercises attachment saving end to end. safeAttachmentFileName turns an attachment's name into
 * one plain file name, and numberedFileName adds " (n)" before the extension. saveAttachments
 * writes each attachment into the target folder under the first free numbered name, then reports
 * either a count or the first error. The tests build attachments with the attachment helper, save
 * them into a TempFolder and read the folder back with namesIn. FileSizeLimit lowers the process
 * file-size limit for one scope, so a write fails part-way and the test can show which files
 * remain after an error.
 */
#include "content/AttachmentSaving.h"
#include "platform/FileSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/resource.h>

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Builds a text/plain attachment with a random id, so only the name and data vary between calls.
EmailAttachment attachment(const std::string& name, const std::string& data)
{
    return {UUID::random(), name, "text/plain", data};
}

// The comparisons below expect the order "a (2).txt", "a.txt", "b", which is byte order because a
// space sorts before a dot.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : platform::listFolder(folder, false))
        names.push_back(entry.path.filename().string());
    return names;
}

// Separators, NUL and control characters each become one underscore, including the two-byte NEL
// U+0085. For example, in "a\r\nb\x1b[31m" the CR, LF and ESC give "a__b_[31m". A name that is
// only dots or blanks becomes "attachment", while a single leading dot is kept.
TEST(SafeAttachmentFileName, KeepsEveryNameInsideTheFolder)
{
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "attachment"},
        {".", "attachment"},
        {"  ", "attachment"},
        {"a\\b", "a_b"},
        {std::string("a\0b", 3), "a_b"},
        {"a\r\nb\x1b[31m", "a__b_[31m"},
        {"a\u0085b", "a_b"},
        {".hidden", ".hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeAttachmentFileName(c.name), c.expected) << c.name;

    // A 404-byte name is cut to at most 240 bytes but keeps its extension.
    std::string longName = std::string(400, 'a') + ".pdf";
    std::string safe = safeAttachmentFileName(longName);
    EXPECT_LE(safe.size(), 240u);
    EXPECT_TRUE(safe.ends_with(".pdf"));
    // Each "é" takes two UTF-8 bytes, so this 600-byte name must be cut to an even length.
    std::string longAccents;
    for (int i = 0; i < 300; ++i)
        longAccents += "é";
    EXPECT_LE(safeAttachmentFileName(longAccents).size(), 240u);
    EXPECT_EQ(safeAttachmentFileName(longAccents).size() % 2, 0u); // never half a character
}

TEST(NumberedFileName, InsertsTheNumberBeforeTheExtension)
{
    EXPECT_EQ(numberedFileName("a.txt", 1), "a.txt");
    EXPECT_EQ(numberedFileName("a.txt", 2), "a (2).txt");
    EXPECT_EQ(numberedFileName("archive.tar.gz", 3), "archive.tar (3).gz");
    EXPECT_EQ(numberedFileName("README", 2), "README (2)");
    EXPECT_EQ(numberedFileName(".profile", 2), ".profile (2)");
}

// For two attachments named a.txt, the first takes the plain name and the second takes "a
// (2).txt". The status names only the folder's last component and says "attachments" for three
// files.
TEST(SaveAttachments, WritesEachUnderAFreeName)
{
    testing::TempFolder folder;
    auto result = saveAttachments({attachment("a.txt", "one"), attachment("a.txt", "two"), attachment("b", "three")},
        folder.path());
    EXPECT_TRUE(result.succeeded);
    EXPECT_EQ(result.statusText, "Saved 3 attachments to " + folder.path().filename().string() + ".");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> {"a (2).txt", "a.txt", "b"}));
    EXPECT_EQ(platform::readFile(folder / "a.txt"), "one");
    EXPECT_EQ(platform::readFile(folder / "a (2).txt"), "two");

    // With a trailing separator the status still names the folder, and it uses the singular for
    // one file. A third a.txt skips both taken names and lands on "a (3).txt".
    auto single = saveAttachments({attachment("a.txt", "four")}, folder.path() / "");
    EXPECT_EQ(single.statusText, "Saved 1 attachment to " + folder.path().filename().string() + ".");
    EXPECT_EQ(platform::readFile(folder / "a (3).txt"), "four");
}

// A symlink pointing at a file that does not yet exist outside the folder, and a directory named
// sub, both occupy names. Saving must treat them as taken rather than write through or into them,
// and "../escape" must stay inside as ".._escape".
TEST(SaveAttachments, NeverLeavesTheFolderNorFollowsAPlantedLink)
{
    testing::TempFolder outside;
    testing::TempFolder folder;
    fs::create_symlink(outside / "victim", folder / "evil.txt");
    fs::create_directory(folder / "sub");
    auto result = saveAttachments({attachment("evil.txt", "payload"), attachment("../escape", "x"),
                                      attachment("sub", "y")},
        folder.path());
    EXPECT_TRUE(result.succeeded) << result.statusText;
    // If the write had followed the link, victim would now exist in the other folder.
    EXPECT_FALSE(fs::exists(outside / "victim"));
    EXPECT_TRUE(fs::is_symlink(folder / "evil.txt"));
    EXPECT_EQ(platform::readFile(folder / "evil (2).txt"), "payload");
    EXPECT_EQ(platform::readFile(folder / ".._escape"), "x");
    EXPECT_EQ(platform::readFile(folder / "sub (2)"), "y");
    EXPECT_TRUE(namesIn(outside.path()).empty());
}

// Makes writes beyond a size fail with EFBIG (for root as well) for a scope.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ makes an oversized write return an error instead of ending the process.
    // Only the soft limit changes, and the old limit and handler are kept for the destructor.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Restores the limit and the handler when the scope ends, so later tests write without the
    // cap.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_ {};
    void (*previousHandler_)(int) = nullptr;
};

TEST(SaveAttachments, ReportsTheFirstFailureAndKeepsWhatWasWritten)
{
    testing::TempFolder folder;
    // A folder that does not exist fails with the fixed prefix.
    auto missing = saveAttachments({attachment("a.txt", "x")}, folder / "missing");
    EXPECT_FALSE(missing.succeeded);
    EXPECT_TRUE(missing.statusText.starts_with("Could not save attachments: ")) << missing.statusText;

    AttachmentSaveResult result;
    {
        // A 1024-byte limit lets the 4-byte small.txt through but fails the 4096-byte big.bin with
        // EFBIG. The inner scope drops the limit before the folder is read back.
        FileSizeLimit limit(1024);
        result = saveAttachments(
            {attachment("small.txt", "fits"), attachment("big.bin", std::string(4096, 'x')), attachment("c", "z")},
            folder.path());
    }
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.statusText.starts_with("Could not save attachments: ")) << result.statusText;
    EXPECT_NE(result.statusText.find(std::strerror(EFBIG)), std::string::npos) << result.statusText;
    // The file written before the failure stays; nothing else, no temporary file, is left.
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string> {"small.txt"}));
    // savedFiles holds only the files completed before the failure, as full paths; c comes after
    // big.bin and is never written.
    EXPECT_EQ(result.savedFiles, (std::vector<fs::path> {folder / "small.txt"}));
}

} // namespace
} // namespace velmora
