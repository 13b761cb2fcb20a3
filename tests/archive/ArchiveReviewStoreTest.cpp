/*
 * Checks the JSON store that saves and loads review state as three lists of message UUIDs, and
 * checks key-based deduplication of archived records. The store tests save a state into a folder
 * that does not exist yet, read it back, and inspect the written JSON. They also feed the store
 * incomplete, malformed or missing files, which must all load as an empty state. A save must throw
 * when a plain file stands where a folder has to be made.
 */
#include "archive/ArchiveDeduplication.h"
#include "archive/ArchiveReviewStore.h"
#include "archive/MessageFixtures.h"
#include "platform/Error.h"
#include "support/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace velmora {
namespace {

using velmora::testing::TempFolder;
using velmora::testing::writeFile;

// Reads the whole file through its stream buffer, so the saved JSON can be parsed as one text.
std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ArchiveReviewStore, SavesIntoAMissingRootAndLoadsTheSameState)
{
    TempFolder folder;
    ArchiveReviewStore store(folder / "accounts" / "A" / "review.json");
    UUID marked = UUID::random(), protectedId = UUID::random(), dismissed = UUID::random();
    // The braces follow the state's member order: two marked IDs, one protected, one dismissed.
    // The load check below compares all three lists.
    ArchiveReviewState state {{marked, UUID::random()}, {protectedId}, {dismissed}};

    store.save(state);

    EXPECT_EQ(store.load(), state);
    nlohmann::json written = nlohmann::json::parse(readText(store.url()));
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written["protectedMessages"], nlohmann::json::array({protectedId.text()}));
    EXPECT_EQ(written["dismissedCandidates"][0].get<std::string>(), dismissed.text()); // upper-case text
}

TEST(ArchiveReviewStore, AnythingButACompleteFileLoadsAsAnEmptyState)
{
    TempFolder folder;
    std::string id = UUID::random().text();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"lacks dismissedCandidates", R"({"markedForDeletion":[")" + id + R"("],"protectedMessages":[]})"},
        {"truncated", R"({"markedForDeletion":[")" + id + R"("],"protectedMes)"},
        {"not a UUID", R"({"markedForDeletion":["nope"],"protectedMessages":[],"dismissedCandidates":[]})"},
        {"not a list", R"({"markedForDeletion":{},"protectedMessages":[],"dismissedCandidates":[]})"},
        {"not an object", R"([")" + id + R"("])"},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases) {
        writeFile(folder / "review.json", text);
        // Each bad text must load as the default state instead of throwing. The case name is
        // printed on failure.
        EXPECT_EQ(ArchiveReviewStore(folder / "review.json").load(), ArchiveReviewState {}) << name;
    }
    EXPECT_EQ(ArchiveReviewStore(folder / "missing.json").load(), ArchiveReviewState {});
}

TEST(ArchiveReviewStore, AFailedSaveIsReported)
{
    TempFolder folder;
    writeFile(folder / "root", "a file where the root folder should be");
    // Creating the store's folder below "root" fails because root is a regular file, and save must
    // report that by throwing.
    EXPECT_THROW(ArchiveReviewStore(folder / "root" / "review.json").save({}), Error);

}

// Builds an INBOX record with the given dedup key. Passing nullopt gives a record with no key.
ArchivedMessage keyed(const std::string& subject, std::optional<std::string> key)
{
    return velmora::testing::archivedMessage("INBOX", subject, 0, std::move(key));
}

// The subjects of the unique records, which point into the given list.
std::vector<std::string> uniqueSubjects(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::string> result;
    for (const ArchivedMessage* message : ArchiveDeduplication::uniqueMessages(messages))
        result.push_back(message->subject);
    return result;
}

TEST(ArchiveDeduplication, KeepsTheFirstCopyOfEachKeyAndEveryRecordWithoutOne)
{
    using ::testing::ElementsAre;
    EXPECT_THAT(
        uniqueSubjects({keyed("A", "k"), keyed("B", std::nullopt), keyed("C", "k"), keyed("D", std::nullopt)}),
        ElementsAre("A", "B", "D"));
    // The first record with each key wins: "old" and "older" repeat k1 and k2 and are dropped,
    // while "other" keeps its own k3.
    EXPECT_THAT(uniqueSubjects({keyed("new", "k1"), keyed("mid", "k2"), keyed("old", "k1"), keyed("older", "k2"),
                    keyed("other", "k3")}),
        ElementsAre("new", "mid", "other"));
    EXPECT_TRUE(uniqueSubjects({}).empty());
}

} // namespace
} // namespace velmora
