/*
 * Compares analysis inputs and builds an index either from an in-memory message list or by
 * streaming the archive's stored rows. For the stream, IndexReading first receives every
 * shared-key group and announces each to the builder at once. The rows then arrive in rowid order,
 * and each finds its group by walking a sorted list of shared rowids in step with them. The built
 * store gets a reader that fetches a shown entry's message from the archive by its id.
 */
#include "analysis/ArchiveAnalysisInput.h"

#include "analysis/ArchiveAnalysisBuilder.h"

#include <algorithm>

namespace velmora {

namespace {

// Equal when both are absent, the same snapshot, or snapshots with equal values.
template <typename Value>
bool sameValue(const std::shared_ptr<const Value>& a, const std::shared_ptr<const Value>& b)
{
    // Identity is checked first, so an unchanged snapshot compares without walking its values.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

} // namespace

bool ArchiveAnalysisInput::operator==(const ArchiveAnalysisInput& other) const
{
    return accountID == other.accountID && sameValue(messages, other.messages) && sameValue(sizes, other.sizes);
}

namespace {

// Folds the rows as they arrive: the rowids of the shared keys, sorted, are
// walked beside the rows, which come in rowid order too.
class IndexReading : public AnalysisRowReceiver {
public:
    IndexReading(const Calendar& calendar, Date now, const icu::Locale& locale)
        : builder_(calendar, now, locale, /*keepPositions=*/false)
    {
    }

    void sharedKey(std::span<const std::int64_t> rowIDs) override
    {
        const std::uint32_t group = builder_.addGroup(static_cast<std::uint32_t>(rowIDs.size()));
        for (std::int64_t rowID : rowIDs)
            sharedRows_.push_back({ rowID, group });
    }

    void row(const AnalysisRow& row) override
    {
        // The shared rowids are sorted once, on the first row, so every sharedKey call must come
        // before the first row.
        if (!sorted_) {
            std::sort(sharedRows_.begin(), sharedRows_.end());
            sorted_ = true;
        }
        // next_ only moves forward, which works because rows arrive in ascending rowid. With
        // shared rowids {3, 7}, row 5 stops next_ at 7 and gets no group, and row 7 then matches
        // it.
        while (next_ < sharedRows_.size() && sharedRows_[next_].first < row.rowID)
            ++next_;
        std::optional<std::uint32_t> group;
        if (next_ < sharedRows_.size() && sharedRows_[next_].first == row.rowID)
            group = sharedRows_[next_].second;
        // load()'s order: newest first, then the last stored.
        builder_.add({ row.id, row.date, row.sender, row.subject, row.size, { row.date.secondsSince1970(), row.rowID } },
            group);
    }

    void reserve(std::size_t entries) { builder_.reserve(entries); }
    ArchiveAnalysisBuilder::Built finish() { return builder_.finish(); }

private:
    ArchiveAnalysisBuilder builder_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> sharedRows_;
    bool sorted_ = false;
    size_t next_ = 0;
};

} // namespace

std::optional<ArchiveAnalysisIndex> readAnalysisIndex(const LocalArchiveStore& store, const Calendar& calendar,
    Date now, const icu::Locale& locale, std::size_t expectedEmails)
{
    IndexReading reading(calendar, now, locale);
    reading.reserve(expectedEmails);
    if (!store.readForAnalysis(reading))
        return std::nullopt;
    auto built = reading.finish();
    // Capturing store by copy puts a copy of the LocalArchiveStore in the closure, so the reader
    // does not refer to the caller's object.
    built.store->message = [store](const ArchiveAnalysisEntry& entry) { return store.message(entry.id); };
    return ArchiveAnalysisIndex(std::move(built.store));
}

ArchiveAnalysisIndex buildAnalysisIndex(const ArchiveAnalysisInput& input, const Calendar& calendar)
{
    // Null sizes read as this empty map; now and the locale take their defaults.
    static const MessageSizes noSizes;
    return ArchiveAnalysisIndex(input.messages, input.sizes ? *input.sizes : noSizes, calendar);
}

} // namespace velmora
