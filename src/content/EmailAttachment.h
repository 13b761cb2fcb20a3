#pragma once

#include "model/UUID.h"

#include <string>

namespace velmora {

// One attachment found in a message.
struct EmailAttachment {
    UUID id;               // fresh each time the message is scanned
    std::string filename;  // from the part's parameters, or "attachment-<position>"
    std::string mediaType; // lower case, without parameters ("application/pdf")
    std::string data;      // the decoded content bytes

    bool operator==(const EmailAttachment&) const = default;
};

} // namespace velmora
