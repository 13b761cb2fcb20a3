#pragma once

#include "model/Date.h"

#include <cstdint>
#include <string>

namespace velmora {

// Raw message bytes exactly as the server sent them, never re-encoded.
using ByteString = std::string;

// Header summary of one server message.
struct RemoteMessageHeader {
    std::int64_t uid = 0; // the IMAP UID in its folder
    std::string folder;
    std::string subject;
    std::string sender;
    Date date;
    std::int64_t announcedSize = -1; // RFC822.SIZE when the server told it

    bool operator==(const RemoteMessageHeader&) const = default;
};

// One downloaded message: the complete raw RFC 5322 bytes.
struct RemoteMessage {
    RemoteMessageHeader header;
    ByteString data;

    bool operator==(const RemoteMessage&) const = default;
};

} // namespace velmora
