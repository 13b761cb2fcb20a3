#pragma once

#include "model/ArchivedMessage.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

// A record with a fresh id, a fixed sender and a preview made from the subject.
ArchivedMessage archivedMessage(const std::string& folder, const std::string& subject, double date = 0,
    std::optional<std::string> deduplicationKey = std::nullopt);

std::vector<std::string> subjects(const std::vector<ArchivedMessage>& messages);

// A small RFC 5322 message with CRLF line ends.
std::string rawMessage(const std::string& subject, const std::string& date = "Mon, 06 May 2024 10:20:30 +0000",
    const std::string& body = "Hello there.");

} // namespace velmora::testing
