/*
 * Converts an index record to and from its JSON object. toJSON writes the seven always-present
 * fields and adds emlPath and deduplicationKey only when they are set. archivedMessageFromJSON
 * reads every field back through jsonio, so a missing or null optional key becomes absent, and any
 * other malformed value throws JSONDecodingError.
 */
#include "model/ArchivedMessage.h"

#include "model/JSONDecoding.h"

namespace velmora {

nlohmann::json toJSON(const ArchivedMessage& message, DateEncoding encoding)
{
    nlohmann::json value = {
        {"id", message.id.text()},
        {"subject", message.subject},
        {"sender", message.sender},
        {"date", jsonio::encodeDate(message.date, encoding)},
        {"folder", message.folder},
        {"hasAttachment", message.hasAttachment},
        {"preview", message.preview},
    };
    // Leaving the key out rather than writing null matches the reader, which reads both a missing
    // and a null key as absent.
    if (message.emlPath)
        value["emlPath"] = *message.emlPath;
    if (message.deduplicationKey)
        value["deduplicationKey"] = *message.deduplicationKey;
    return value;
}

ArchivedMessage archivedMessageFromJSON(const nlohmann::json& value, DateEncoding encoding)
{
    ArchivedMessage message;
    message.id = jsonio::uuid(value, "id");
    message.subject = jsonio::string(value, "subject");
    message.sender = jsonio::string(value, "sender");
    message.date = jsonio::date(value, "date", encoding);
    message.folder = jsonio::string(value, "folder");
    message.hasAttachment = jsonio::boolean(value, "hasAttachment");
    message.preview = jsonio::string(value, "preview");
    message.emlPath = jsonio::optionalString(value, "emlPath");
    message.deduplicationKey = jsonio::optionalString(value, "deduplicationKey");
    return message;
}

} // namespace velmora
