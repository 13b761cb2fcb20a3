#pragma once

#include "analysis/ArchiveAnalysisEntry.h"
#include "model/ArchivedMessage.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace velmora {

// Each domain text once; set nodes never move, so entries may point at them.
class DomainTexts {
public:
    const std::string* intern(std::string_view domain)
    {
        if (auto found = texts_.find(domain); found != texts_.end())
            return &*found;
        return &*texts_.emplace(domain).first;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

// What an ArchiveAnalysisIndex shares between its copies.
struct ArchiveAnalysisStore {
    std::vector<ArchiveAnalysisEntry> entries;
    std::vector<UUID> copies; // the copy ids of the entries with several
    DomainTexts domains;
    std::vector<int> years;   // newest first
    // Reads an entry's representative by its id.
    std::function<std::optional<ArchivedMessage>(const ArchiveAnalysisEntry&)> message;
};

} // namespace velmora
