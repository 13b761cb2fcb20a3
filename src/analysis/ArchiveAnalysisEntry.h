#pragma once

#include "analysis/ArchiveSizeBand.h"
#include "model/ArchivedMessage.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velmora {

// One email, counted once across its folder copies; its identity is the
// representative's id. An entry is a view into the index that made it (the
// message, the domain text and the copy ids live there), so it is valid as long
// as that index or a copy of it is.
struct ArchiveAnalysisEntry {
    const ArchivedMessage* message = nullptr; // the representative copy
    std::string_view domain;                  // senderDomain of its sender
    int year = 0;                             // in the calendar the index was built with
    std::optional<std::int64_t> bytes;        // largest known size among the copies
    std::span<const UUID> copyIDs;            // every copy, ascending, representative included

    ArchiveSizeBand band() const { return sizeBand(bytes); }
};

} // namespace velmora
