#pragma once

#include "analysis/ArchiveAnalysisEntry.h"
#include "analysis/ArchiveAnalysisFilter.h"
#include "analysis/Calendar.h"
#include "analysis/MessageSizes.h"
#include "model/ArchivedMessage.h"

#include <functional>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

namespace velmora {

// Entries picked from an index, in index order; they point into it.
using ArchiveAnalysisSelection = std::vector<const ArchiveAnalysisEntry*>;

struct ArchiveAnalysisStore;

// The message list folded to one entry per email: folder copies with the same
// deduplication key become one entry (a message without a key stands alone).
// Copies share one immutable store, so copying an index is cheap and entries
// stay valid as long as any copy lives. Built by ArchiveAnalysisBuilder.
class ArchiveAnalysisIndex {
public:
    // The empty index the screen starts with.
    ArchiveAnalysisIndex();
    explicit ArchiveAnalysisIndex(std::shared_ptr<const ArchiveAnalysisStore> store);
    // Of a message list in load()'s order, with the delete candidates' reasons
    // as of `now`.
    ArchiveAnalysisIndex(std::shared_ptr<const std::vector<ArchivedMessage>> messages, const MessageSizes& sizes,
        const Calendar& calendar, Date now = Date::now(), const icu::Locale& locale = icu::Locale::getDefault());
    ArchiveAnalysisIndex(std::vector<ArchivedMessage> messages, const MessageSizes& sizes, const Calendar& calendar,
        Date now = Date::now(), const icu::Locale& locale = icu::Locale::getDefault());

    // In no particular order.
    const std::vector<ArchiveAnalysisEntry>& entries() const;
    // The distinct years of the entries, newest first.
    const std::vector<int>& years() const;
    // The representative message of an entry of this index, with its texts;
    // absent when it can no longer be read.
    std::optional<ArchivedMessage> message(const ArchiveAnalysisEntry& entry) const;

    ArchiveAnalysisSelection matching(
        const ArchiveAnalysisFilter& filter, const icu::Locale& locale = icu::Locale::getDefault()) const;
    // Every entry, as a selection.
    ArchiveAnalysisSelection all() const;

    // The copies of every entry none of whose copies is protected: an email
    // with one protected folder copy is kept whole.
    static std::unordered_set<UUID> eligibleCopyIDs(
        std::span<const ArchiveAnalysisEntry* const> entries, const std::unordered_set<UUID>& protectedIDs);

private:
    std::shared_ptr<const ArchiveAnalysisStore> store_;
};

// True when one of the entry's copies is in the set.
bool sharesCopy(const ArchiveAnalysisEntry& entry, const std::unordered_set<UUID>& ids);

} // namespace velmora
