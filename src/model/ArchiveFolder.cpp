/*
 * Splits a folder path into components at its delimiter, and converts folders to and from JSON,
 * writing the delimiter only when one is present.
 */
#include "model/ArchiveFolder.h"

#include "model/JSONDecoding.h"

namespace velmora {

std::vector<std::string> ArchiveFolder::components() const
{
    // Without a delimiter, or with an empty one, the whole path is a single component.
    if (!delimiter || delimiter->empty())
        return {path};
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t found = path.find(*delimiter, start);
        // Leading, trailing or doubled delimiters yield empty components: "a//b" split on "/"
        // gives "a", "" and "b".
        parts.push_back(path.substr(start, found == std::string::npos ? std::string::npos : found - start));
        if (found == std::string::npos)
            return parts;
        start = found + delimiter->size();
    }
}

nlohmann::json toJSON(const ArchiveFolder& folder)
{
    nlohmann::json value = {{"path", folder.path}, {"selectable", folder.selectable}};
    if (folder.delimiter)
        value["delimiter"] = *folder.delimiter;
    return value;
}

ArchiveFolder archiveFolderFromJSON(const nlohmann::json& value)
{
    ArchiveFolder folder;
    folder.path = jsonio::string(value, "path");
    folder.delimiter = jsonio::optionalString(value, "delimiter");
    folder.selectable = jsonio::boolean(value, "selectable");
    return folder;
}

} // namespace velmora
