#pragma once

#include "model/UUID.h"

#include <cstdint>

namespace velmora {

// A suggested message to prune: the message, by its id (the message list
// holds it; a copy here would double the memory of a large archive), and why,
// as CandidateReason bits (candidateReasonTexts gives the texts).
struct DeleteCandidate {
    UUID messageID;
    std::uint8_t reasons = 0;

    const UUID& id() const { return messageID; }
    bool operator==(const DeleteCandidate&) const = default;
};

} // namespace velmora
