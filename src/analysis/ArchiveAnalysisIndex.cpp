#include "analysis/ArchiveAnalysisIndex.h"

#include "analysis/ArchiveAnalysis.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace velmora {

struct ArchiveAnalysisIndex::Store {
    std::shared_ptr<const std::vector<ArchivedMessage>> messages;
    std::vector<UUID> copyIDs;                // every group's ids, group after group
    std::unordered_set<std::string> domains;  // each domain text once; nodes never move
    std::vector<ArchiveAnalysisEntry> entries;
    std::vector<int> years;
};

namespace {

// Messages by group: members[offsets[g] ..< offsets[g + 1]] are the
// positions of group g's messages in the list, in list order.
struct Groups {
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> members;
    size_t count() const { return offsets.size() - 1; }
};

// One pass with hash maps: by deduplication key, and by id for messages
// without one (each such message is a group of its own unless its id repeats).
std::vector<uint32_t> groupNumbers(const std::vector<ArchivedMessage>& messages, uint32_t& groupCount)
{
    std::unordered_map<std::string_view, uint32_t> byKey;
    std::unordered_map<UUID, uint32_t> byID;
    byKey.reserve(messages.size());
    std::vector<uint32_t> groupOf(messages.size());
    groupCount = 0;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ArchivedMessage& message = messages[i];
        const uint32_t group = message.deduplicationKey ? byKey.emplace(*message.deduplicationKey, groupCount).first->second
                                                        : byID.emplace(message.id, groupCount).first->second;
        if (group == groupCount)
            ++groupCount;
        groupOf[i] = group;
    }
    return groupOf;
}

Groups groupMessages(const std::vector<ArchivedMessage>& messages)
{
    uint32_t groupCount = 0;
    const std::vector<uint32_t> groupOf = groupNumbers(messages, groupCount);
    Groups groups;
    groups.offsets.assign(groupCount + 1, 0);
    for (uint32_t group : groupOf)
        ++groups.offsets[group + 1];
    for (size_t g = 0; g < groupCount; ++g)
        groups.offsets[g + 1] += groups.offsets[g];
    groups.members.resize(messages.size());
    std::vector<uint32_t> filled(groups.offsets.begin(), groups.offsets.end() - 1);
    for (uint32_t i = 0; i < groupOf.size(); ++i)
        groups.members[filled[groupOf[i]]++] = i;
    return groups;
}

std::optional<std::int64_t> sizeOf(const MessageSizes& sizes, const UUID& id)
{
    auto found = sizes.find(id);
    return found == sizes.end() ? std::nullopt : std::optional(found->second);
}

// Upper-case hexadecimal text orders exactly like the bytes it spells, so
// ids compare by bytes wherever the order of their text form is meant.
struct Member {
    const ArchivedMessage* message;
    std::optional<std::int64_t> bytes;

    bool representsBefore(const Member& other) const
    {
        if (bytes.has_value() != other.bytes.has_value())
            return bytes.has_value();
        return message->id < other.message->id;
    }
};

} // namespace

ArchiveAnalysisIndex::ArchiveAnalysisIndex() : store_(std::make_shared<Store>())
{
}

ArchiveAnalysisIndex::ArchiveAnalysisIndex(std::vector<ArchivedMessage> messages, const MessageSizes& sizes, const Calendar& calendar)
    : ArchiveAnalysisIndex(std::make_shared<const std::vector<ArchivedMessage>>(std::move(messages)), sizes, calendar)
{
}

ArchiveAnalysisIndex::ArchiveAnalysisIndex(
    std::shared_ptr<const std::vector<ArchivedMessage>> messages, const MessageSizes& sizes, const Calendar& calendar)
{
    auto store = std::make_shared<Store>();
    store->messages = messages ? std::move(messages) : std::make_shared<const std::vector<ArchivedMessage>>();
    const std::vector<ArchivedMessage>& list = *store->messages;
    const Groups groups = groupMessages(list);
    store->copyIDs.resize(list.size());
    store->entries.reserve(groups.count());
    std::set<int, std::greater<>> years;
    std::vector<Member> members;
    for (size_t g = 0; g < groups.count(); ++g) {
        members.clear();
        for (uint32_t m = groups.offsets[g]; m < groups.offsets[g + 1]; ++m)
            members.push_back({ &list[groups.members[m]], sizeOf(sizes, list[groups.members[m]].id) });
        const Member& representative = *std::min_element(members.begin(), members.end(),
            [](const Member& a, const Member& b) { return a.representsBefore(b); });

        ArchiveAnalysisEntry entry;
        entry.message = representative.message;
        entry.domain = *store->domains.insert(ArchiveAnalysis::senderDomain(representative.message->sender)).first;
        entry.year = calendar.year(representative.message->date);
        for (const Member& member : members) {
            if (member.bytes && (!entry.bytes || *member.bytes > *entry.bytes))
                entry.bytes = member.bytes;
        }
        UUID* first = store->copyIDs.data() + groups.offsets[g];
        UUID* last = first;
        for (const Member& member : members)
            *last++ = member.message->id;
        std::sort(first, last);
        last = std::unique(first, last);
        entry.copyIDs = std::span<const UUID>(first, last);
        years.insert(entry.year);
        store->entries.push_back(entry);
    }
    store->years.assign(years.begin(), years.end());
    store_ = std::move(store);
}

const std::vector<ArchiveAnalysisEntry>& ArchiveAnalysisIndex::entries() const
{
    return store_->entries;
}

const std::vector<int>& ArchiveAnalysisIndex::years() const
{
    return store_->years;
}

ArchiveAnalysisSelection ArchiveAnalysisIndex::matching(const ArchiveAnalysisFilter& filter, const icu::Locale& locale) const
{
    ArchiveAnalysisFilterMatcher matcher(filter, locale);
    ArchiveAnalysisSelection result;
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
        if (!sharesCopy(*entry, protectedIDs))
            result.insert(entry->copyIDs.begin(), entry->copyIDs.end());
    }
    return result;
}

bool sharesCopy(const ArchiveAnalysisEntry& entry, const std::unordered_set<UUID>& ids)
{
    if (ids.empty())
        return false;
    return std::any_of(entry.copyIDs.begin(), entry.copyIDs.end(), [&](const UUID& id) { return ids.contains(id); });
}

} // namespace velmora
