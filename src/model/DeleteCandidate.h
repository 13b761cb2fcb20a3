#pragma once

#include "model/ArchivedMessage.h"

#include <string>
#include <vector>

namespace velmora {

// A suggested message to prune; its identity is the message's id.
struct DeleteCandidate {
    ArchivedMessage message;
    std::vector<std::string> reasons; // user-facing reason texts

    const UUID& id() const { return message.id; }
    bool operator==(const DeleteCandidate&) const = default;
};

} // namespace velmora
