#pragma once

#include "analysis/ArchiveAnalysisStore.h"
#include "analysis/Calendar.h"
#include "analysis/CandidateReasons.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Where a copy stands in the message list (load()'s order): a greater place
// comes first. The first copy of an email in the list is the one the delete
// candidates consider.
struct ListPlace {
    double date = 0;
    std::int64_t tieBreak = 0;

    auto operator<=>(const ListPlace&) const = default;
};

// One stored copy as the build reads it.
struct AnalysisCopy {
    UUID id;
    Date date;
    std::string_view sender;
    std::string_view subject;
    std::optional<std::int64_t> size;
    ListPlace place;
    std::uint32_t position = 0; // in the message list, when positions are kept
};

// Folds copies into the entries of an index, one copy at a time in any order.
// The groups of copies sharing a deduplication key are announced first, so a
// copy of its own becomes an entry at once and only the shared keys' copies
// are remembered: a million messages fold in one pass with no per-message
// bookkeeping beyond the entry itself.
class ArchiveAnalysisBuilder {
public:
    ArchiveAnalysisBuilder(const Calendar& calendar, Date now, const icu::Locale& locale, bool keepPositions);

    // Room for this many entries: the store is most of an analysis's memory,
    // and growing it by doubling would hold it twice for a moment.
    void reserve(std::size_t entries);
    // A group of `members` (two or more) copies; returns its number.
    std::uint32_t addGroup(std::uint32_t members);
    // A copy, of the group given or of its own.
    void add(const AnalysisCopy& copy, std::optional<std::uint32_t> group);

    // The store, with the list positions of the representatives when kept
    // (in entry order).
    struct Built {
        std::shared_ptr<ArchiveAnalysisStore> store;
        std::vector<std::uint32_t> positions;
    };
    Built finish();

private:
    struct OpenGroup {
        std::uint32_t entry = 0;
        std::uint32_t copiesOffset = 0;
        std::uint32_t members = 0;
        std::uint32_t filled = 0;
        ListPlace first;
        bool representativeHasSize = false;
    };

    void describe(ArchiveAnalysisEntry& entry, const AnalysisCopy& copy);
    void addToGroup(OpenGroup& group, const AnalysisCopy& copy);
    void dropEmptyEntries();

    const Calendar& calendar_;
    CandidateRules rules_;
    bool keepPositions_;
    std::shared_ptr<ArchiveAnalysisStore> store_;
    std::vector<OpenGroup> groups_;
    std::vector<std::uint32_t> positions_;
    std::string domain_; // scratch
};

} // namespace velmora
