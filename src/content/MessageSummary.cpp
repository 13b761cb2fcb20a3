// Storing a message reads its bytes once for everything the index keeps.
#include "content/EmailContent.h"
#include "content/SummaryParts.h"
#include "content/TextScanning.h"

namespace velmora {

MessageSummary EmailContent::summary(std::string_view rawMessage, Date fallbackDate)
{
    const content::HeaderFields fields
        = content::messageHeaderFields(rawMessage, {"subject", "from", "date", "received", "message-id"});
    // Most messages are valid UTF-8 already: read in place, not copied.
    std::string storage;
    const std::string_view decoded = content::isText(rawMessage) ? rawMessage : (storage = content::decodeText(rawMessage));
    MessageSummary summary;
    summary.metadata = content::headerMetadata(fields, fallbackDate);
    summary.hasAttachment = content::hasAttachmentInText(decoded, rawMessage.size());
    summary.preview = content::previewOfText(decoded, rawMessage.size());
    summary.deduplicationKey = content::deduplicationKey(fields, rawMessage);
    return summary;
}

} // namespace velmora
