/*
 * Persists an ArchiveReviewState at url_ as a JSON object holding three UUID lists. Loading is all
 * or nothing: any Error while reading or decoding yields an empty state.
 */
#include "archive/ArchiveReviewStore.h"

#include "model/JSONDecoding.h"

namespace velmora {

namespace {

// Shared by load and save, so the key names stay in step.
constexpr const char* keys[] = {"markedForDeletion", "protectedMessages", "dismissedCandidates"};

std::unordered_set<UUID> idSet(const nlohmann::json& object, const char* key)
{
    const nlohmann::json& list = jsonio::required(object, key);
    if (!list.is_array())
        throw JSONDecodingError(std::string("expected a list for ") + key);
    std::unordered_set<UUID> ids;
    for (const nlohmann::json& item : list) {
        // A non-string item or an unparsable UUID fails the whole file, not just that entry.
        auto id = item.is_string() ? UUID::parse(item.get<std::string>()) : std::nullopt;
        if (!id)
            throw JSONDecodingError(std::string("invalid UUID in ") + key);
        ids.insert(*id);
    }
    return ids;
}

nlohmann::json idList(const std::unordered_set<UUID>& ids)
{
    nlohmann::json list = nlohmann::json::array();
    // Set order is unspecified, so the list order can differ between saves of the same state.
    for (const UUID& id : ids)
        list.push_back(id.text());
    return list;
}

} // namespace

ArchiveReviewState ArchiveReviewStore::load() const
{
    try {
        nlohmann::json object = jsonio::object(jsonio::parse(platform::readFile(url_)));
        ArchiveReviewState state;
        state.markedForDeletion = idSet(object, keys[0]);
        state.protectedMessages = idSet(object, keys[1]);
        state.dismissedCandidates = idSet(object, keys[2]);
        return state;
    } catch (const Error&) {
        return {};
    }
}

void ArchiveReviewStore::save(const ArchiveReviewState& state) const
{
    nlohmann::json object = {
        {keys[0], idList(state.markedForDeletion)},
        {keys[1], idList(state.protectedMessages)},
        {keys[2], idList(state.dismissedCandidates)},
    };
    // The parent folder is created first so that the write has a folder to land in.
    platform::createFolder(url_.parent_path());
    platform::atomicWrite(url_, object.dump());
}

} // namespace velmora
