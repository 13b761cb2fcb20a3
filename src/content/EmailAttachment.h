#pragma once

#include "model/UUID.h"

#include <functional>
#include <initializer_list>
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

template <>
struct std::hash<velmora::EmailAttachment> {
    std::size_t operator()(const velmora::EmailAttachment& attachment) const noexcept
    {
        std::size_t value = std::hash<velmora::UUID>()(attachment.id);
        for (const std::string* field : {&attachment.filename, &attachment.mediaType, &attachment.data})
            value = value * 1000003 ^ std::hash<std::string>()(*field);
        return value;
    }
};
