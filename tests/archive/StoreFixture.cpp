/*
 * Supplies remoteMessage, which pairs a header summary with rawMessage bytes, and StoreTest, which
 * opens a LocalArchiveStore inside its temporary folder.
 */
#include "archive/StoreFixture.h"

#include "archive/ArchiveLocale.h"
#include "archive/MessageFixtures.h"
#include "archive/TestBin.h"

namespace velmora::testing {

RemoteMessage remoteMessage(
    const std::string& folder, std::int64_t uid, const std::string& subject, const std::string& date)
{
    RemoteMessage message;
    message.header = {uid, folder, subject, "Ann <ann@example.com>", Date(1'000'000)};
    message.data = rawMessage(subject, date, "First line of " + subject + ".\r\nSecond line.");
    return message;
}

StoreTest::StoreTest()
    : root((testBin(), useUTF8CharacterType(), folder / "accounts" / "ROOT"))
    , store(root)
{
}

} // namespace velmora::testing
