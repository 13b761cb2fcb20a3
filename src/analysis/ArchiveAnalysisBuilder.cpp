/*
 * Accumulates analysis entries from archive copies into a shared ArchiveAnalysisStore and hands
 * that store over in finish. A copy added without a group becomes its own entry at once. A
 * duplicate group needs addGroup first, which appends its entry and reserves a slice of the
 * store's copies (one slot per announced member plus one for the candidate); add with the returned
 * group number then fills that slice. finish sorts and de-duplicates each group's copies, points
 * the entry at them, drops groups that received no copy and gathers the distinct years; when
 * positions are kept they stay index-parallel to the entries throughout.
 */
#include "analysis/ArchiveAnalysisBuilder.h"

#include "analysis/ArchiveAnalysis.h"
#include "analysis/ArchiveStatisticsFigures.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

// The distinct years; mail dates fall in a narrow range, so a bitmap serves
// nearly all of them.
class YearSet {
public:
    void insert(int year)
    {
        // Years 1900 through 2299 take a bit each; any other year, including a default or corrupt
        // one, goes to the ordered set.
        if (year >= firstYear && year < firstYear + static_cast<int>(common_.size()))
            common_[static_cast<size_t>(year - firstYear)] = true;
        else
            rare_.insert(year);
    }

    std::vector<int> newestFirst() const
    {
        // rare_ is already ordered newest first, so merging the bitmap's years into it gives one
        // descending list with each year once.
        std::set<int, std::greater<>> all = rare_;
        for (size_t i = 0; i < common_.size(); ++i) {
            if (common_[i])
                all.insert(firstYear + static_cast<int>(i));
        }
        return { all.begin(), all.end() };
    }

private:
    static constexpr int firstYear = 1900;
    std::vector<bool> common_ = std::vector<bool>(400);
    std::set<int, std::greater<>> rare_;
};

} // namespace

ArchiveAnalysisBuilder::ArchiveAnalysisBuilder(
    const Calendar& calendar, Date now, const icu::Locale& locale, bool keepPositions)
    : calendar_(calendar)
    , rules_(candidateCutoff(now, calendar), locale)
    , keepPositions_(keepPositions)
    , store_(std::make_shared<ArchiveAnalysisStore>())
{
}

void ArchiveAnalysisBuilder::reserve(std::size_t entries)
{
    store_->entries.reserve(entries);
    if (keepPositions_)
        positions_.reserve(entries);
}

std::uint32_t ArchiveAnalysisBuilder::addGroup(std::uint32_t members)
{
    OpenGroup group;
    // The entry about to be emplaced gets this index, and the group's slice starts at the current
    // end of the copies array.
    group.entry = static_cast<std::uint32_t>(store_->entries.size());
    group.copiesOffset = static_cast<std::uint32_t>(store_->copies.size());
    group.members = members;
    // Room for every copy, then the candidate copy.
    store_->copies.resize(store_->copies.size() + members + 1);
    // copyCount starts as the announced count; finish replaces it with the number of distinct ids
    // that arrived.
    store_->entries.emplace_back().copyCount = members;
    // A placeholder until the group's representative copy sets the real position.
    if (keepPositions_)
        positions_.push_back(0);
    groups_.push_back(group);
    // The group's index in groups_, which callers hand back to add.
    return static_cast<std::uint32_t>(groups_.size() - 1);
}

void ArchiveAnalysisBuilder::describe(ArchiveAnalysisEntry& entry, const AnalysisCopy& copy)
{
    entry.id = copy.id;
    entry.date = copy.date;
    entry.domainText = store_->domains.intern(ArchiveAnalysis::senderDomain(copy.sender));
    entry.year = calendar_.year(copy.date);
}

void ArchiveAnalysisBuilder::add(const AnalysisCopy& copy, std::optional<std::uint32_t> group)
{
    if (group) {
        addToGroup(groups_[*group], copy);
        return;
    }
    ArchiveAnalysisEntry& entry = store_->entries.emplace_back();
    describe(entry, copy);
    // -1 stands for an unknown size, which readers skip through their size >= 0 checks.
    entry.size = copy.size.value_or(-1);
    entry.reasons = rules_.reasons(copy.date, copy.sender, copy.subject);
    if (keepPositions_)
        positions_.push_back(copy.position);
}

// The representative is the copy with a known size, then the smallest id; the
// candidate copy is the first in the list.
void ArchiveAnalysisBuilder::addToGroup(OpenGroup& group, const AnalysisCopy& copy)
{
    // More copies than were announced cannot come from one read; a copy past
    // the room kept for them would land in the next group's.
    if (group.filled == group.members)
        return;
    ArchiveAnalysisEntry& entry = store_->entries[group.entry];
    UUID* copies = store_->copies.data() + group.copiesOffset;
    const bool first = group.filled == 0;
    copies[group.filled++] = copy.id;
    // The entry's size is the largest size any of its copies reported.
    if (copy.size && *copy.size > entry.size)
        entry.size = *copy.size;
    const bool hasSize = copy.size.has_value();
    // Example: copies A (no size, id 5), B (sized, id 9), C (sized, id 3) arrive in that order; A
    // describes the entry first, B replaces it for having a size, and C replaces B for the smaller
    // id.
    if (first || (hasSize && !group.representativeHasSize)
        || (hasSize == group.representativeHasSize && copy.id < entry.id)) {
        describe(entry, copy);
        group.representativeHasSize = hasSize;
        if (keepPositions_)
            positions_[group.entry] = copy.position;
    }
    // The copy with the largest place so far (ties keep the earlier one) is the candidate: its
    // reasons become the entry's and its id goes in the extra slot after the members.
    if (first || copy.place > group.first) {
        group.first = copy.place;
        entry.reasons = rules_.reasons(copy.date, copy.sender, copy.subject);
        copies[group.members] = copy.id;
    }
}

void ArchiveAnalysisBuilder::dropEmptyEntries()
{
    auto& entries = store_->entries;
    // Compacts in place and keeps the order, moving positions in step so they stay parallel to the
    // entries.
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].copyCount == 0)
            continue;
        entries[kept] = entries[i];
        if (keepPositions_)
            positions_[kept] = positions_[i];
        ++kept;
    }
    entries.resize(kept);
    if (keepPositions_)
        positions_.resize(kept);
}

ArchiveAnalysisBuilder::Built ArchiveAnalysisBuilder::finish()
{
    bool emptyGroups = false;
    for (const OpenGroup& group : groups_) {
        ArchiveAnalysisEntry& entry = store_->entries[group.entry];
        UUID* copies = store_->copies.data() + group.copiesOffset;
        // A group announced with copies that never arrived keeps those that
        // did, and one none arrived for is no email at all.
        if (group.filled == 0) {
            entry.copyCount = 0;
            emptyGroups = true;
            continue;
        }
        // Sorting lets unique drop repeated ids; both touch only the filled slots, so the
        // candidate in slot members is left alone.
        std::sort(copies, copies + group.filled);
        const UUID candidate = copies[group.members];
        const auto distinct = static_cast<std::uint32_t>(std::unique(copies, copies + group.filled) - copies);
        entry.copyCount = distinct;
        // Pointers into the copies array are taken only here, since every addGroup resizes that
        // array and could move it.
        entry.copies = copies;
        // The candidate moves to just past the distinct copies. Example: members 3, ids {7,7,2},
        // candidate 7: sorted {2,7,7}, distinct 2, then slot 2 holds the candidate.
        copies[distinct] = candidate;
    }
    if (emptyGroups)
        dropEmptyEntries();
    YearSet years;
    for (const ArchiveAnalysisEntry& entry : store_->entries)
        years.insert(entry.year);
    // Years come from the surviving entries only, after empty groups are dropped.
    store_->years = years.newestFirst();
    groups_.clear();
    // Both store and positions are moved out, leaving the builder's members moved-from.
    return { std::move(store_), std::move(positions_) };
}

} // namespace velmora
