#include "model/ArchivedMessage.h"

#include "model/JSONDecoding.h"

namespace velmora {

nlohmann::json toJSON(const ArchivedMessage& message, DateEncoding encoding)
{
    nlohmann::json value = {
        {"id", message.id.text()},
        {"subject", message.subject},
        {"sender", message.sender},
        {"date", json::encodeDate(message.date, encoding)},
        {"folder", message.folder},
        {"hasAttachment", message.hasAttachment},
        {"preview", message.preview},
    };
    if (message.emlPath)
        value["emlPath"] = *message.emlPath;
    if (message.deduplicationKey)
        value["deduplicationKey"] = *message.deduplicationKey;
    return value;
}

ArchivedMessage archivedMessageFromJSON(const nlohmann::json& value, DateEncoding encoding)
{
    ArchivedMessage message;
    message.id = json::uuid(value, "id");
    message.subject = json::string(value, "subject");
    message.sender = json::string(value, "sender");
    message.date = json::date(value, "date", encoding);
    message.folder = json::string(value, "folder");
    message.hasAttachment = json::boolean(value, "hasAttachment");
    message.preview = json::string(value, "preview");
    message.emlPath = json::optionalString(value, "emlPath");
    message.deduplicationKey = json::optionalString(value, "deduplicationKey");
    return message;
}

} // namespace velmora
