/*
 * Folds a message list into an analysis store and answers queries on it. groupList numbers each
 * message's group, matching deduplication keys or, for keyless messages, ids. listStore announces
 * every group of two or more to the builder and feeds the copies in list order. It then attaches a
 * reader that maps an entry back to its representative message through the kept list positions.
 * The index only reads the shared store: entries, years, filtered selections and the copy ids
 * eligible for deletion.
 */
#include "analysis/ArchiveAnalysisIndex.h"

#include "analysis/ArchiveAnalysisBuilder.h"
#include "analysis/GroupNumbering.h"

#include <algorithm>
#include <cstring>

namespace velmora {

namespace {

// Identity of a message for grouping: its deduplication key, or for a
// message without one its id (so it is a group of its own unless the id repeats).
uint64_t groupingHash(const ArchivedMessage& message)
{
    // A keyed message hashes its key, so all its copies land on the same hash; a keyless one falls
    // through to hashing its id bytes.
    if (message.deduplicationKey)
        return std::hash<std::string_view>()(*message.deduplicationKey);
    uint64_t halves[2];
    std::memcpy(halves, message.id.bytes().data(), sizeof halves);
    // Mixed so that ids differing in few bytes still spread over the table.
    uint64_t value = (halves[0] ^ (halves[1] * 0x9E3779B97F4A7C15ULL)) + 0x632BE59BD9B4E019ULL;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

bool sameGroup(const ArchivedMessage& a, const ArchivedMessage& b)
{
    // A keyed message never joins a keyless one, even when their hashes collide.
    if (a.deduplicationKey.has_value() != b.deduplicationKey.has_value())
        return false;
    return a.deduplicationKey ? *a.deduplicationKey == *b.deduplicationKey : a.id == b.id;
}

// Each message's group number, with the size of every group.
struct ListGroups {
    std::vector<uint32_t> groupOf;
    std::vector<uint32_t> members;
};

ListGroups groupList(const std::vector<ArchivedMessage>& list)
{
    ListGroups groups;
    GroupNumbering numbering(list.size());
    groups.groupOf.resize(list.size());
    for (uint32_t i = 0; i < list.size(); ++i) {
        // A new group comes back as the next unused number, so its counter is appended before it
        // is incremented.
        const uint32_t group = numbering.number(
            groupingHash(list[i]), i, [&](uint32_t earlier) { return sameGroup(list[earlier], list[i]); });
        if (group == groups.members.size())
            groups.members.push_back(0);
        ++groups.members[group];
        groups.groupOf[i] = group;
    }
    return groups;
}

std::shared_ptr<const ArchiveAnalysisStore> listStore(std::shared_ptr<const std::vector<ArchivedMessage>> messages,
    const MessageSizes& sizes, const Calendar& calendar, Date now, const icu::Locale& locale)
{
    // A null list is read as empty, so the reader closure below still has a vector to index.
    if (!messages)
        messages = std::make_shared<const std::vector<ArchivedMessage>>();
    const std::vector<ArchivedMessage>& list = *messages;
    const ListGroups groups = groupList(list);
    ArchiveAnalysisBuilder builder(calendar, now, locale, /*keepPositions=*/true);
    builder.reserve(groups.members.size());
    std::vector<uint32_t> builderGroup(groups.members.size());
    for (size_t g = 0; g < groups.members.size(); ++g) {
        // Only shared groups are announced; builderGroup is left at 0 and unused for groups of
        // one.
        if (groups.members[g] > 1)
            builderGroup[g] = builder.addGroup(groups.members[g]);
    }
    for (uint32_t i = 0; i < list.size(); ++i) {
        const ArchivedMessage& message = list[i];
        // A message absent from sizes gets no size. Its place is {0, -i}: every date is equal, so
        // the list position alone orders copies, and message 0 (place 0) comes before message 5
        // (place -5).
        const auto size = sizes.find(message.id);
        // The list is in load()'s order, so its position alone places a copy.
        const AnalysisCopy copy { message.id, message.date, message.sender, message.subject,
            size == sizes.end() ? std::nullopt : std::optional(size->second), { 0, -static_cast<std::int64_t>(i) }, i };
        const uint32_t group = groups.groupOf[i];
        // A copy of a group of one goes in without a group number, so the builder makes its entry
        // at once.
        builder.add(copy, groups.members[group] > 1 ? std::optional(builderGroup[group]) : std::nullopt);
    }
    auto built = builder.finish();
    // Shared with the closure, so the positions live as long as the store's reader.
    auto positions = std::make_shared<const std::vector<uint32_t>>(std::move(built.positions));
    const ArchiveAnalysisStore* store = built.store.get();
    // The store is captured as a raw pointer, because a shared_ptr to the store kept in its own
    // member would keep it alive forever. The entry's index is its offset in entries, so entries
    // must not be reallocated after finish().
    built.store->message = [messages, positions, store](const ArchiveAnalysisEntry& entry) {
        const auto index = static_cast<size_t>(&entry - store->entries.data());
        return std::optional((*messages)[(*positions)[index]]);
    };
    return built.store;
}

} // namespace

ArchiveAnalysisIndex::ArchiveAnalysisIndex() : store_(std::make_shared<ArchiveAnalysisStore>())
{
}

ArchiveAnalysisIndex::ArchiveAnalysisIndex(std::shared_ptr<const ArchiveAnalysisStore> store)
    : store_(store ? std::move(store) : std::make_shared<ArchiveAnalysisStore>())
{
}

ArchiveAnalysisIndex::ArchiveAnalysisIndex(std::vector<ArchivedMessage> messages, const MessageSizes& sizes,
    const Calendar& calendar, Date now, const icu::Locale& locale)
    : ArchiveAnalysisIndex(
        std::make_shared<const std::vector<ArchivedMessage>>(std::move(messages)), sizes, calendar, now, locale)
{
}

ArchiveAnalysisIndex::ArchiveAnalysisIndex(std::shared_ptr<const std::vector<ArchivedMessage>> messages,
    const MessageSizes& sizes, const Calendar& calendar, Date now, const icu::Locale& locale)
    : store_(listStore(std::move(messages), sizes, calendar, now, locale))
{
}

const std::vector<ArchiveAnalysisEntry>& ArchiveAnalysisIndex::entries() const
{
    return store_->entries;
}

const std::vector<int>& ArchiveAnalysisIndex::years() const
{
    return store_->years;
}

std::optional<ArchivedMessage> ArchiveAnalysisIndex::message(const ArchiveAnalysisEntry& entry) const
{
    const auto& entries = store_->entries;
    // Only an entry whose address lies inside this index's entries is answered. An entry of
    // another index, any entry given to an empty index, or a store without a reader gives nullopt.
    const bool ours = !entries.empty() && &entry >= entries.data() && &entry < entries.data() + entries.size();
    if (!ours || !store_->message)
        return std::nullopt;
    return store_->message(entry);
}

ArchiveAnalysisSelection ArchiveAnalysisIndex::matching(const ArchiveAnalysisFilter& filter, const icu::Locale& locale) const
{
    ArchiveAnalysisFilterMatcher matcher(filter, locale);
    ArchiveAnalysisSelection result;
    // Untouched capacity costs no memory pages, and growing by doubling would copy.
    result.reserve(store_->entries.size());
    // One matcher serves every entry, so each distinct domain is tested against the query only
    // once.
    for (const ArchiveAnalysisEntry& entry : store_->entries) {
        if (matcher.matches(entry))
            result.push_back(&entry);
    }
    return result;
}

ArchiveAnalysisSelection ArchiveAnalysisIndex::all() const
{
    ArchiveAnalysisSelection result;
    result.reserve(store_->entries.size());
    for (const ArchiveAnalysisEntry& entry : store_->entries)
        result.push_back(&entry);
    return result;
}

std::unordered_set<UUID> ArchiveAnalysisIndex::eligibleCopyIDs(
    std::span<const ArchiveAnalysisEntry* const> entries, const std::unordered_set<UUID>& protectedIDs)
{
    std::unordered_set<UUID> result;
    for (const ArchiveAnalysisEntry* entry : entries) {
        // One protected copy keeps all of the entry's copies out of the result. The result is a
        // set, so an id repeated across entries appears once.
        if (!sharesCopy(*entry, protectedIDs)) {
            const auto copies = entry->copyIDs();
            result.insert(copies.begin(), copies.end());
        }
    }
    return result;
}

bool sharesCopy(const ArchiveAnalysisEntry& entry, const std::unordered_set<UUID>& ids)
{
    // An empty set shares nothing, so the copies are not walked.
    if (ids.empty())
        return false;
    const auto copies = entry.copyIDs();
    return std::any_of(copies.begin(), copies.end(), [&](const UUID& id) { return ids.contains(id); });
}

} // namespace velmora
