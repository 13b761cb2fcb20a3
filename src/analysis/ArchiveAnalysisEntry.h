#pragma once

#include "analysis/ArchiveSizeBand.h"
#include "model/Date.h"
#include "model/UUID.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// One email, counted once across its folder copies; its identity is the
// representative's id. Kept small (56 bytes), since an index holds one per
// email of the archive: the texts of an entry that is shown are read by its
// id (ArchiveAnalysisIndex::message), and the domain and the copy ids live in
// the index, so an entry is valid as long as that index or a copy of it is.
struct ArchiveAnalysisEntry {
    UUID id;                          // the representative copy
    Date date;                        // the representative's
    std::int64_t size = -1;           // largest known size among the copies; -1 when none is known
    const std::string* domainText = nullptr; // senderDomain of the representative's sender
    const UUID* copies = nullptr;     // with several copies: their ids ascending, then the candidate copy
    std::uint32_t copyCount : 30 = 1;
    std::uint32_t reasons : 2 = 0;    // CandidateReason bits of the candidate copy
    int year = 0;                     // in the calendar the index was built with

    std::optional<std::int64_t> bytes() const { return size < 0 ? std::nullopt : std::optional(size); }
    std::string_view domain() const { return domainText ? std::string_view(*domainText) : std::string_view(); }
    // Every copy, ascending, representative included.
    std::span<const UUID> copyIDs() const
    {
        return copyCount == 1 ? std::span<const UUID>(&id, 1) : std::span<const UUID>(copies, copyCount);
    }
    // The copy that stands for the email among the delete candidates: the
    // first of its copies in the message list (newest, then last stored).
    const UUID& candidateCopy() const { return copyCount == 1 ? id : copies[copyCount]; }
    ArchiveSizeBand band() const { return sizeBand(bytes()); }
};

} // namespace velmora
