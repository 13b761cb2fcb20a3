#include "analysis/ArchiveAnalysisInput.h"

namespace velmora {

namespace {

// Equal when both are absent, the same snapshot, or snapshots with equal values.
template <typename Value>
bool sameValue(const std::shared_ptr<const Value>& a, const std::shared_ptr<const Value>& b)
{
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

std::optional<ArchiveAnalysisInput> readAnalysisInput(const LocalArchiveStore& store, const UUID& accountID)
{
    auto messages = std::make_shared<std::vector<ArchivedMessage>>();
    auto sizes = std::make_shared<MessageSizes>();
    const bool indexed = store.readForAnalysis([&](ArchivedMessage&& message, std::optional<std::int64_t> size) {
        if (size)
            sizes->emplace(message.id, *size);
        messages->push_back(std::move(message));
    });
    if (!indexed)
        return std::nullopt;
    return ArchiveAnalysisInput {accountID, std::move(messages), std::move(sizes)};
}

ArchiveAnalysisIndex buildAnalysisIndex(const ArchiveAnalysisInput& input, const Calendar& calendar)
{
    static const MessageSizes noSizes;
    return ArchiveAnalysisIndex(input.messages, input.sizes ? *input.sizes : noSizes, calendar);
}

} // namespace velmora
