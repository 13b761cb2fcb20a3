#pragma once

#include "model/Date.h"
#include "model/UUID.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace velmora {

// One message as the index lists it: one folder copy.
struct ArchivedMessage {
    UUID id;
    std::string subject;
    std::string sender;
    Date date;
    std::string folder;
    bool hasAttachment = false;
    std::string preview;
    std::optional<std::string> emlPath;          // absent for a header-only record
    std::optional<std::string> deduplicationKey; // absent until computed

    bool operator==(const ArchivedMessage&) const = default;
};

// The date is written in the encoding of the file that holds the record.
nlohmann::json toJSON(const ArchivedMessage& message, DateEncoding encoding);
// The first seven keys are required; emlPath and deduplicationKey may be missing.
ArchivedMessage archivedMessageFromJSON(const nlohmann::json& value, DateEncoding encoding);

} // namespace velmora
