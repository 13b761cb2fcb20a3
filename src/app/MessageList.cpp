/*
 * Holds the main window's list logic: the folders the sidebar shows, which messages a folder key
 * and a search text admit, the count under each sidebar row, and how select-all and selection
 * pruning act on message ids. System folders are recognised through a fixed table of lower-case
 * aliases, matched after one known prefix is stripped. The folder filter and the parsed
 * SearchQuery are combined in visibleIndices for loaded messages and in newestVisible for reads
 * through the store's index. The position-based selection functions take positions as
 * visibleIndices returns them.
 */
#include "app/MessageList.h"

#include "app/SearchQuery.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <set>

namespace velmora::messagelist {

namespace {

std::string lowerCased(const std::string& text)
{
    std::string lower;
    // ICU's root locale lowers non-ASCII names the same way whatever the process locale is.
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

std::string withoutKnownPrefix(const std::string& folder)
{
    // Only the first matching prefix is removed, so "[Gmail]/Sent Mail" becomes "Sent Mail";
    // "INBOX" alone keeps its name and matches the "inbox" alias.
    for (const char* prefix : {"[Google Mail]/", "[Gmail]/", "INBOX/"}) {
        std::string_view p(prefix);
        if (folder.compare(0, p.size(), p) == 0)
            return folder.substr(p.size());
    }
    return folder;
}

} // namespace

bool SystemFolderDefinition::matches(const std::string& folder) const
{
    // Matching is exact after stripping and lowering, so "INBOX/Spam" matches Spam while
    // "Spam/Old" matches no definition.
    std::string name = lowerCased(withoutKnownPrefix(folder));
    return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

const std::vector<SystemFolderDefinition>& systemFolders()
{
    // Built once, on the first call; each key is what folderFilterAdmits accepts and what
    // folderCounts reports that row under.
    static const std::vector<SystemFolderDefinition> definitions = {
        {"Inbox", "Inbox", "tray", {"inbox"}},
        {"Drafts", "Drafts", "doc", {"drafts"}},
        {"Sent", "Sent", "paperplane", {"sent", "sent messages", "sent mail"}},
        {"Spam", "Spam", "nosign", {"spam", "junk", "junk e-mail"}},
        {"Trash", "Trash", "trash", {"trash", "bin", "deleted messages", "[google mail]bin"}},
        {"Archive", "Archive", "archivebox", {"archive"}},
    };
    return definitions;
}

std::vector<std::string> folders(const std::vector<ArchivedMessage>& messages)
{
    std::set<std::string> distinct;
    for (const auto& message : messages)
        distinct.insert(message.folder);
    return {distinct.begin(), distinct.end()};
}

bool isSystemFolder(const std::string& folder)
{
    const auto& system = systemFolders();
    return std::any_of(system.begin(), system.end(), [&](const auto& d) { return d.matches(folder); });
}

std::vector<std::string> customFolders(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::string> custom;
    for (const auto& folder : folders(messages))
        if (!isSystemFolder(folder))
            custom.push_back(folder);
    return custom;
}

bool folderFilterAdmits(const std::string& key, const ArchivedMessage& message)
{
    // All Mail is checked first, then the system keys, then the "folder:" form, so a raw path that
    // equals a system key, such as "Inbox", is read as that system folder.
    if (key == allMailKey)
        return true;
    for (const auto& definition : systemFolders())
        if (definition.key == key)
            return definition.matches(message.folder);
    // The first seven characters are the "folder:" prefix, so "folder:Work" admits only a folder
    // named exactly "Work".
    if (key.rfind("folder:", 0) == 0)
        return message.folder == key.substr(7);
    return message.folder == key;
}

bool searchFilterAdmits(const std::string& searchText, const ArchivedMessage& message)
{
    return SearchQuery::parse(searchText).admits(message);
}

std::vector<std::uint32_t> visibleIndices(const std::vector<ArchivedMessage>& messages, const std::string& folderKey,
    const std::string& searchText, std::stop_token stop)
{
    std::vector<std::uint32_t> visible;
    const SearchQuery query = SearchQuery::parse(searchText);
    const bool everyMessage = query.isEmpty();
    // Keys view the messages' own folder strings, which outlive the loop; each distinct folder is
    // judged once against both the folder key and the query's folder terms.
    std::map<std::string_view, bool> folderAdmitted;
    for (std::uint32_t i = 0; i < messages.size(); ++i) {
        // Stop is polled once every 4096 messages, when the low twelve bits of i are zero, and
        // stopping gives an empty list, not a partial one.
        if ((i & 0xFFF) == 0 && stop.stop_requested())
            return {};
        const auto& message = messages[i];
        auto [known, added] = folderAdmitted.try_emplace(message.folder, false);
        if (added)
            known->second = folderFilterAdmits(folderKey, message) && query.admitsFolder(message.folder);
        if (!known->second)
            continue;
        // With an empty query the per-message check is skipped and the folder decision alone
        // admits.
        if (!everyMessage && !query.admitsAllButFolder(message))
            continue;
        visible.push_back(i);
    }
    return visible;
}

std::vector<ArchivedMessage> newestVisible(
    const LocalArchiveStore& store, const std::string& folderKey, const std::string& searchText, std::int64_t limit)
{
    const SearchQuery query = SearchQuery::parse(searchText);
    std::function<bool(const std::string&)> admitsFolder;
    // admitsFolder stays empty when neither the key nor the query limits folders, so no folder
    // predicate is passed to the store.
    if (folderKey != allMailKey || query.constrainsFolder())
        admitsFolder = [&](const std::string& folder) {
            // The probe carries only the folder, which is all that folderFilterAdmits reads.
            ArchivedMessage probe;
            probe.folder = folder;
            return folderFilterAdmits(folderKey, probe) && query.admitsFolder(folder);
        };
    std::function<bool(const ArchivedMessage&)> admits;
    if (!query.isEmpty())
        admits = [&](const ArchivedMessage& message) { return query.admitsAllButFolder(message); };
    return store.newest(admitsFolder, limit, query.rowFilter(), admits);
}

std::map<std::string, std::int64_t> folderCounts(const std::vector<ArchivedMessage>& messages)
{
    std::map<std::string, std::int64_t> perFolder;
    for (const auto& message : messages)
        ++perFolder[message.folder];
    std::map<std::string, std::int64_t> counts;
    for (const auto& [folder, n] : perFolder)
        counts["folder:" + folder] = n;
    counts[allMailKey] = static_cast<std::int64_t>(messages.size());
    for (const auto& definition : systemFolders()) {
        // Every system key gets an entry, zero when nothing matches. Example: INBOX with 3
        // messages and "[Gmail]/Spam" with 2 give All Mail 5, Inbox 3, Spam 2, "folder:INBOX" 3
        // and the other system rows 0.
        std::int64_t& count = counts[definition.key];
        for (const auto& [folder, n] : perFolder)
            if (definition.matches(folder))
                count += n;
    }
    return counts;
}

std::vector<ArchivedMessage> visibleMessages(
    const std::vector<ArchivedMessage>& messages, const std::string& folderKey, const std::string& searchText)
{
    std::vector<ArchivedMessage> visible;
    for (auto i : visibleIndices(messages, folderKey, searchText))
        visible.push_back(messages[i]);
    return visible;
}

namespace {

std::vector<std::uint32_t> allIndices(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::uint32_t> indices(messages.size());
    std::iota(indices.begin(), indices.end(), 0u);
    return indices;
}

} // namespace

void toggleSelectAll(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible)
{
    toggleSelectAll(selection, visible, allIndices(visible));
}

void toggleSelectAll(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& messages,
    const std::vector<std::uint32_t>& visible)
{
    // With two of three visible messages selected, a call selects all three and a second call
    // deselects all three; an empty visible list counts as all selected and changes nothing.
    bool allSelected = std::all_of(visible.begin(), visible.end(), [&](auto i) { return selection.count(messages[i].id); });
    for (auto i : visible) {
        if (allSelected)
            selection.erase(messages[i].id);
        else
            selection.insert(messages[i].id);
    }
}

void restrictSelection(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& messages,
    const std::vector<std::uint32_t>& visible)
{
    std::unordered_set<UUID> kept;
    for (auto i : visible)
        if (selection.count(messages[i].id))
            kept.insert(messages[i].id);
    // Selected ids that are no longer visible are dropped, and the swap replaces the whole set in
    // one step.
    selection.swap(kept);
}

void restrictSelection(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible)
{
    restrictSelection(selection, visible, allIndices(visible));
}

} // namespace velmora::messagelist
