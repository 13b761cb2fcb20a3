#pragma once

#include "content/EmailAttachment.h"
#include "model/ArchivedMessage.h"

#include <string>
#include <vector>

namespace velmora {

// What the message reader shows of one archived message: its .eml file's
// readable text and attachments.
struct MessageReading {
    std::string text;
    std::vector<EmailAttachment> attachments;
};

// A header-only record, a missing or unreadable file reads as an empty message.
MessageReading readArchivedMessage(const ArchivedMessage& message);

} // namespace velmora
