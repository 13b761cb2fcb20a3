/*
 * Turns a snapshot manifest into a JSON object, with the message path map keyed by original path
 * and the creation date as seconds since 2001.
 */
#include "archive/SnapshotManifest.h"

#include "model/JSONDecoding.h"

namespace velmora {

nlohmann::json toJSON(const SnapshotManifest& manifest)
{
    nlohmann::json paths = nlohmann::json::object();
    for (const auto& [original, copy] : manifest.messagePaths)
        paths[original] = copy;
    return {
        {"format", manifest.format},
        {"createdAt", jsonio::encodeDate(manifest.createdAt, DateEncoding::secondsSince2001)},
        {"originalRoot", manifest.originalRoot},
        {"messagePaths", std::move(paths)},
        {"missingMessagePaths", manifest.missingMessagePaths},
    };
}

} // namespace velmora
