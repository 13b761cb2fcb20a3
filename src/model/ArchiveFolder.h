#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// One IMAP folder from a LIST response.
struct ArchiveFolder {
    std::string path;                     // full mailbox name as the server gives it
    std::optional<std::string> delimiter; // absent when the server reports NIL
    bool selectable = true;

    // The path split at every delimiter; the whole path when there is none.
    std::vector<std::string> components() const;

    bool operator==(const ArchiveFolder&) const = default;
};

nlohmann::json toJSON(const ArchiveFolder& folder);
ArchiveFolder archiveFolderFromJSON(const nlohmann::json& value);

} // namespace velmora
