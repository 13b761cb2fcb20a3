/*
 * Fills a message's subject, sender and date from its header fields, with placeholder text when
 * the subject or sender is empty. The date comes from the Date: field, read in the zone of the
 * first receiving server. Failing that, it comes from that server's Received: date, and otherwise
 * from the caller's fallback. firstDelivery supplies both the zone text and the parsed delivery
 * date.
 */
#include "content/EmailContent.h"
#include "content/HeaderFields.h"
#include "content/SummaryParts.h"
#include "content/MessageDate.h"
#include "model/Text.h"

namespace velmora {

namespace content {

namespace {

struct Delivery {
    std::string dateText;
    Date date;
};

// The lowest Received: field (the first server hop) whose date parses.
std::optional<Delivery> firstDelivery(const HeaderFields& fields)
{
    const auto& list = fields.list();
    // Walking the list backwards reaches the bottom-most Received: field first.
    for (auto field = list.rbegin(); field != list.rend(); ++field) {
        if (field->name != "received")
            continue;
        // The date follows the last semicolon. Fields without one, or whose date does not parse,
        // are skipped, and the search moves up to the next field.
        size_t semicolon = field->value.rfind(';');
        if (semicolon == std::string::npos)
            continue;
        std::string dateText = text::trimmed(std::string_view(field->value).substr(semicolon + 1));
        // UTC is only the default for a date text that names no zone of its own.
        if (auto date = EmailContent::parseDate(dateText, TimeZoneOffset::utc()))
            return Delivery {std::move(dateText), *date};
    }
    return std::nullopt;
}

} // namespace

} // namespace content

EmailHeaderMetadata EmailContent::metadata(std::string_view rawMessage, Date fallbackDate)
{
    return content::headerMetadata(content::messageHeaderFields(rawMessage, {"subject", "from", "date", "received"}),
        fallbackDate);
}

namespace content {

EmailHeaderMetadata headerMetadata(const HeaderFields& fields, Date fallbackDate)
{
    EmailHeaderMetadata result;
    result.subject = trimmedFieldValue(fields, "subject");
    if (result.subject.empty())
        result.subject = "(No subject)";
    result.sender = trimmedFieldValue(fields, "from");
    if (result.sender.empty())
        result.sender = "(Unknown sender)";

    // A Date: without a zone is read in the zone of the first receiving server.
    auto delivery = firstDelivery(fields);
    // With no usable Received: field, the zone falls back to UTC.
    auto zone = deliveryTimeZone(delivery ? std::optional<std::string_view>(delivery->dateText) : std::nullopt);
    const std::string* dateField = fields.find("date");
    // A missing or unparseable Date: field drops through to the delivery date, then to
    // fallbackDate.
    auto date = dateField ? EmailContent::parseDate(*dateField, zone) : std::nullopt;
    if (date)
        result.date = *date;
    else if (delivery)
        result.date = delivery->date;
    else
        result.date = fallbackDate;
    return result;
}

} // namespace content

} // namespace velmora
