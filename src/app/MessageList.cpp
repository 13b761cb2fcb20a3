#include "app/MessageList.h"

#include "analysis/LocaleText.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace velmora::messagelist {

namespace {

std::string lowerCased(const std::string& text)
{
    std::string lower;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return lower;
}

std::string withoutKnownPrefix(const std::string& folder)
{
    for (const char* prefix : {"[Google Mail]/", "[Gmail]/", "INBOX/"}) {
        std::string_view p(prefix);
        if (folder.compare(0, p.size(), p) == 0)
            return folder.substr(p.size());
    }
    return folder;
}

std::string searchableText(const ArchivedMessage& message)
{
    return message.subject + " " + message.sender + " " + message.preview + " " + message.folder;
}

} // namespace

bool SystemFolderDefinition::matches(const std::string& folder) const
{
    std::string name = lowerCased(withoutKnownPrefix(folder));
    return std::find(aliases.begin(), aliases.end(), name) != aliases.end();
}

const std::vector<SystemFolderDefinition>& systemFolders()
{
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

std::vector<std::string> customFolders(const std::vector<ArchivedMessage>& messages)
{
    std::vector<std::string> custom;
    for (const auto& folder : folders(messages)) {
        const auto& system = systemFolders();
        if (std::none_of(system.begin(), system.end(), [&](const auto& d) { return d.matches(folder); }))
            custom.push_back(folder);
    }
    return custom;
}

bool folderFilterAdmits(const std::string& key, const ArchivedMessage& message)
{
    if (key == allMailKey)
        return true;
    for (const auto& definition : systemFolders())
        if (definition.key == key)
            return definition.matches(message.folder);
    if (key.rfind("folder:", 0) == 0)
        return message.folder == key.substr(7);
    return message.folder == key;
}

bool searchFilterAdmits(const std::string& searchText, const ArchivedMessage& message)
{
    if (searchText.empty())
        return true;
    return localizedCaseInsensitiveContains(searchableText(message), searchText);
}

std::vector<ArchivedMessage> visibleMessages(
    const std::vector<ArchivedMessage>& messages, const std::string& folderKey, const std::string& searchText)
{
    std::vector<ArchivedMessage> visible;
    CaseInsensitiveSearch search(searchText, icu::Locale::getDefault());
    for (const auto& message : messages) {
        if (!folderFilterAdmits(folderKey, message))
            continue;
        if (!search.isEmpty() && !search.foundIn(searchableText(message)))
            continue;
        visible.push_back(message);
    }
    return visible;
}

void toggleSelectAll(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible)
{
    bool allSelected = std::all_of(visible.begin(), visible.end(), [&](const auto& m) { return selection.count(m.id); });
    for (const auto& message : visible) {
        if (allSelected)
            selection.erase(message.id);
        else
            selection.insert(message.id);
    }
}

void restrictSelection(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible)
{
    std::unordered_set<UUID> kept;
    for (const auto& message : visible)
        if (selection.count(message.id))
            kept.insert(message.id);
    selection.swap(kept);
}

} // namespace velmora::messagelist
