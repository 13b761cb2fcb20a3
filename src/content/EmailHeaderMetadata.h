#pragma once

#include "model/Date.h"

#include <string>

namespace velmora {

// What the archive stores about a message from its header section.
struct EmailHeaderMetadata {
    std::string subject; // decoded and trimmed; "(No subject)" when missing or empty
    std::string sender;  // the From: value as written; "(Unknown sender)" when missing or empty
    Date date;

    bool operator==(const EmailHeaderMetadata&) const = default;
};

} // namespace velmora
