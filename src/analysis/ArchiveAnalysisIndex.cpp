#include "analysis/ArchiveAnalysisIndex.h"

#include "analysis/ArchiveAnalysis.h"
#include "analysis/GroupNumbering.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>

namespace velmora {

namespace {

// Each domain text once; set nodes never move, so views of them stay valid.
class DomainTexts {
public:
    std::string_view intern(std::string&& domain)
    {
        if (auto found = texts_.find(std::string_view(domain)); found != texts_.end())
            return *found;
        return *texts_.insert(std::move(domain)).first;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

} // namespace

struct ArchiveAnalysisIndex::Store {
    std::shared_ptr<const std::vector<ArchivedMessage>> messages;
    std::vector<UUID> copyIDs;                // every group's ids, group after group
    DomainTexts domains;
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

// Identity of a message for grouping: its deduplication key, or for a
// message without one its id (so it is a group of its own unless the id repeats).
uint64_t groupingHash(const ArchivedMessage& message)
{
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
    if (a.deduplicationKey.has_value() != b.deduplicationKey.has_value())
        return false;
    return a.deduplicationKey ? *a.deduplicationKey == *b.deduplicationKey : a.id == b.id;
}

std::vector<uint32_t> groupNumbers(
    const std::vector<ArchivedMessage>& messages, const std::vector<uint64_t>& hashes, uint32_t& groupCount)
{
    GroupNumbering numbering(messages.size());
    std::vector<uint32_t> groupOf(messages.size());
    for (uint32_t i = 0; i < messages.size(); ++i) {
        groupOf[i] = numbering.number(
            hashes[i], i, [&](uint32_t earlier) { return sameGroup(messages[earlier], messages[i]); });
    }
    groupCount = numbering.count();
    return groupOf;
}

Groups groupMessages(const std::vector<ArchivedMessage>& messages, const std::vector<uint64_t>& hashes)
{
    uint32_t groupCount = 0;
    const std::vector<uint32_t> groupOf = groupNumbers(messages, hashes, groupCount);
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

// What the build needs of each message, read in one pass in list order (so
// the message records are read in memory order, once).
struct MessageFacts {
    std::vector<uint64_t> hashes;
    std::vector<std::optional<std::int64_t>> sizes;
};

MessageFacts messageFacts(const std::vector<ArchivedMessage>& messages, const MessageSizes& sizes)
{
    MessageFacts facts;
    facts.hashes.reserve(messages.size());
    facts.sizes.reserve(messages.size());
    for (const ArchivedMessage& message : messages) {
        facts.hashes.push_back(groupingHash(message));
        auto found = sizes.find(message.id);
        facts.sizes.push_back(found == sizes.end() ? std::nullopt : std::optional(found->second));
    }
    return facts;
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

// The entry of one group, its copy ids written to `copyIDs` (room for every
// member): the representative, the largest size and the sorted, distinct ids.
ArchiveAnalysisEntry groupEntry(const std::vector<Member>& members, UUID* copyIDs)
{
    ArchiveAnalysisEntry entry;
    entry.message = std::min_element(members.begin(), members.end(), [](const Member& a, const Member& b) {
        return a.representsBefore(b);
    })->message;
    UUID* last = copyIDs;
    for (const Member& member : members) {
        if (member.bytes && (!entry.bytes || *member.bytes > *entry.bytes))
            entry.bytes = member.bytes;
        *last++ = member.message->id;
    }
    std::sort(copyIDs, last);
    entry.copyIDs = std::span<const UUID>(copyIDs, std::unique(copyIDs, last));
    return entry;
}

// The distinct years; mail dates fall in a narrow range, so a bitmap serves
// nearly all of them.
class YearSet {
public:
    void insert(int year)
    {
        if (year >= firstYear && year < firstYear + static_cast<int>(common_.size()))
            common_[static_cast<size_t>(year - firstYear)] = true;
        else
            rare_.insert(year);
    }

    std::vector<int> newestFirst() const
    {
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
    const MessageFacts facts = messageFacts(list, sizes);
    const Groups groups = groupMessages(list, facts.hashes);
    store->copyIDs.resize(list.size());
    store->entries.reserve(groups.count());
    YearSet years;
    std::vector<Member> members;
    for (size_t g = 0; g < groups.count(); ++g) {
        members.clear();
        for (uint32_t m = groups.offsets[g]; m < groups.offsets[g + 1]; ++m)
            members.push_back({ &list[groups.members[m]], facts.sizes[groups.members[m]] });
        ArchiveAnalysisEntry entry = groupEntry(members, store->copyIDs.data() + groups.offsets[g]);
        entry.domain = store->domains.intern(ArchiveAnalysis::senderDomain(entry.message->sender));
        entry.year = calendar.year(entry.message->date);
        years.insert(entry.year);
        store->entries.push_back(entry);
    }
    store->years = years.newestFirst();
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
    // Untouched capacity costs no memory pages, and growing by doubling would copy.
    result.reserve(store_->entries.size());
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
