/*
 * Reads one archived message's .eml file from below the archive root and pulls out its decoded
 * text and attachments; a record without a path, or a read that throws velmora::Error, gives an
 * empty reading.
 */
#include "app/MessageReading.h"

#include "content/EmailContent.h"
#include "platform/Error.h"
#include "platform/FilesBeneath.h"

namespace velmora {

MessageReading readArchivedMessage(const platform::Path& root, const ArchivedMessage& message)
{
    if (!message.emlPath)
        return {};
    try {
        auto raw = platform::readFileBelow(root, *message.emlPath);
        return {EmailContent::decodeEntity(raw).text, EmailContent::collectAttachments(raw)};
    } catch (const velmora::Error&) {
        return {};
    }
}

} // namespace velmora
