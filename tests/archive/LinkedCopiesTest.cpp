#include "archive/MessageFixtures.h"
#include "archive/SQLiteProbe.h"
#include "archive/StoreFixture.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace velmora {
namespace {

using namespace velmora::testing;

ino_t inode(const ArchivedMessage& message)
{
    struct stat info {};
    EXPECT_EQ(::stat(message.emlPath->c_str(), &info), 0) << *message.emlPath;
    return info.st_ino;
}

std::int64_t fileSize(const ArchivedMessage& message)
{
    return static_cast<std::int64_t>(std::filesystem::file_size(*message.emlPath));
}

class LinkedCopiesTest : public StoreTest {};

TEST_F(LinkedCopiesTest, IdenticalCopiesShareOneFileThatOutlivesEitherName)
{
    const ArchivedMessage all = store.saveRawMessage(remoteMessage("[Gmail]/All Mail", 1, "Trip"));
    const ArchivedMessage label = store.saveRawMessage(remoteMessage("Travel", 7, "Trip"));
    // The same Message-ID and size, other bytes: never linked.
    const ArchivedMessage edited
        = store.saveRawMessage(remoteMessage("Travel", 8, "Trip", "Tue, 07 May 2024 10:20:30 +0000"));
    ASSERT_EQ(fileSize(edited), fileSize(all));
    EXPECT_EQ(inode(all), inode(label));
    EXPECT_NE(inode(edited), inode(all));
    EXPECT_EQ(platform::readFile(*label.emlPath), remoteMessage("Travel", 7, "Trip").data);
    // The disk usage counts the shared file once.
    EXPECT_EQ(store.database()->storedFileBytes(), 2 * fileSize(all));

    // Pruning one folder's copy takes only its name; the other stays whole.
    store.deleteMessages({all}, std::nullopt, false);
    EXPECT_FALSE(platform::pathExists(*all.emlPath));
    EXPECT_EQ(platform::readFile(*label.emlPath), remoteMessage("Travel", 7, "Trip").data);
    EXPECT_EQ(store.database()->storedFileBytes(), 2 * fileSize(label));
}

// Copies stored before they were linked as they are stored: linked once, a
// file at a time; a run asked to stop is taken up again by the next.
TEST_F(LinkedCopiesTest, CopiesOfAnEarlierReleaseAreLinkedOnce)
{
    const ArchivedMessage all = store.saveRawMessage(remoteMessage("[Gmail]/All Mail", 1, "Trip"));
    const ArchivedMessage label = store.saveRawMessage(remoteMessage("Travel", 7, "Trip"));
    const ArchivedMessage third = store.saveRawMessage(remoteMessage("Family", 3, "Trip"));
    for (const ArchivedMessage* copy : {&label, &third}) {
        const std::string bytes = platform::readFile(*copy->emlPath);
        std::filesystem::remove(*copy->emlPath);
        writeFile(*copy->emlPath, bytes);
    }
    {
        SQLiteProbe probe(root / "archive.sqlite");
        probe.execute("UPDATE messages SET linked_to = NULL");
        probe.execute("UPDATE archive_figures SET copies_linked = 0, generation = generation + 1");
    }
    EXPECT_EQ(store.database()->storedFileBytes(), 3 * fileSize(all));
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(store.linkIdenticalCopies(stopped.get_token()), 0);
    EXPECT_NE(inode(all), inode(label));

    EXPECT_EQ(store.linkIdenticalCopies(), 2);
    EXPECT_EQ(inode(all), inode(label));
    EXPECT_EQ(inode(all), inode(third));
    EXPECT_EQ(platform::readFile(*third.emlPath), remoteMessage("Family", 3, "Trip").data);
    EXPECT_EQ(store.database()->storedFileBytes(), fileSize(all));
    EXPECT_EQ(store.linkIdenticalCopies(), 0) << "once";
}

} // namespace
} // namespace velmora
