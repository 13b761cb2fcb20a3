/*
 * Builds a message's key, either its id text or its folder and uid joined by the ASCII unit
 * separator. It turns a key into a UUID by parsing it, or else from its SHA-256 digest.
 */
#include "archive/ArchiveDatabase.h"

#include "archive/Sha256.h"

#include <algorithm>

namespace velmora {

std::string ArchiveDatabase::messageKey(const ArchivedMessage& message, std::int64_t uid)
{
    if (uid == 0)
        return message.id.text();
    return message.folder + '\x1F' + std::to_string(uid);
}

UUID ArchiveDatabase::messageID(std::string_view key)
{
    if (auto id = UUID::parse(key))
        return *id;
    Sha256Digest digest = sha256(key);
    UUID::Bytes bytes {};
    std::copy_n(digest.begin(), bytes.size(), bytes.begin());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80); // version 8: name-based, custom hash
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

} // namespace velmora
