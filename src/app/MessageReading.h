#pragma once

#include "content/EmailAttachment.h"
#include "model/ArchivedMessage.h"
#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace velmora {

// What the message reader shows of one archived message: its .eml file's
// readable text and attachments.
struct MessageReading {
    std::string text;
    std::vector<EmailAttachment> attachments;
};

// A header-only record, a missing or unreadable file, or one not below the
// archive's root, reads as an empty message.
MessageReading readArchivedMessage(const platform::Path& root, const ArchivedMessage& message);

} // namespace velmora
