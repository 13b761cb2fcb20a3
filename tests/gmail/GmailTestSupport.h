#pragma once

#include "content/EmailContent.h"
#include "model/ArchivedMessage.h"
#include "platform/Error.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::testing {

// A small message with CR LF line ends.
inline std::string mail(const std::string& messageID, const std::string& body = "Hello there.")
{
    return "Message-ID: " + messageID + "\r\nFrom: a@example.com\r\nSubject: Greetings\r\n\r\n" + body + "\r\n";
}

// Local folder copies written to a temporary archive folder, each an
// ArchivedMessage as the index lists it.
class LocalArchive {
public:
    // A downloaded copy; its deduplication key is stored unless told otherwise.
    // Returns its position in messages.
    std::size_t add(const std::string& folder, const std::string& bytes, bool storeKey = true)
    {
        ArchivedMessage message;
        message.id = UUID::random();
        message.folder = folder;
        auto path = root_ / ("file-" + std::to_string(messages.size()) + ".eml");
        writeFile(path, bytes);
        message.emlPath = path.string();
        if (storeKey)
            message.deduplicationKey = EmailContent::deduplicationKey(bytes);
        messages.push_back(message);
        return messages.size() - 1;
    }

    const std::filesystem::path& root() const { return root_.path(); }

    // A copy known only by its header.
    std::size_t addHeaderOnly(const std::string& folder, std::optional<std::string> key)
    {
        ArchivedMessage message;
        message.id = UUID::random();
        message.folder = folder;
        message.deduplicationKey = std::move(key);
        messages.push_back(message);
        return messages.size() - 1;
    }

    std::vector<ArchivedMessage> messages;

private:
    TempFolder root_;
};

// The description of the velmora::Error the body throws; fails the test when
// it throws none.
template <typename Body>
std::string errorOf(Body&& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.description();
    }
    ADD_FAILURE() << "no error was thrown";
    return {};
}

} // namespace velmora::testing
