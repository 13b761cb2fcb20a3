/*
 * Builds test data for the archive tests: ArchivedMessage records with a random id and fields
 * filled from the arguments, the subjects of a list in order, and raw CRLF messages.
 */
#include "archive/MessageFixtures.h"

namespace velmora::testing {

ArchivedMessage archivedMessage(
    const std::string& folder, const std::string& subject, double date, std::optional<std::string> deduplicationKey)
{
    ArchivedMessage message;
    message.id = UUID::random();
    message.subject = subject;
    message.sender = "Ann <ann@example.com>";
    message.date = Date(date);
    message.folder = folder;
    message.preview = "preview of " + subject;
    message.deduplicationKey = std::move(deduplicationKey);
    return message;
}

std::vector<std::string> subjects(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::string> result;
    for (const auto& message : messages)
        result.push_back(message.subject);
    return result;
}

std::string rawMessage(const std::string& subject, const std::string& date, const std::string& body)
{
    // The Message-ID is made from the subject, so two calls with the same subject give the same
    // ID, and the same bytes when date and body also match.
    return "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: " + subject + "\r\nDate: " + date
        + "\r\nMessage-ID: <" + subject + "@example.com>\r\n\r\n" + body + "\r\n";
}

} // namespace velmora::testing
