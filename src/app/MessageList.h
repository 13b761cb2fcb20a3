#pragma once

#include "archive/LocalArchiveStore.h"
#include "model/ArchivedMessage.h"
#include "model/UUID.h"

#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

// The list logic of the main window, shared by both front ends: sidebar
// folders, the folder and search filters, and select-all.
namespace velmora::messagelist {

// A well-known folder shown at the top of the sidebar.
struct SystemFolderDefinition {
    std::string key; // also its identity
    std::string label;
    std::string icon;
    std::vector<std::string> aliases; // lower-case names

    // True when the folder path, without a leading "[Google Mail]/", "[Gmail]/"
    // or "INBOX/", equals one of the aliases ignoring case.
    bool matches(const std::string& folder) const;
};

// Inbox, Drafts, Sent, Spam, Trash, Archive, in sidebar order.
const std::vector<SystemFolderDefinition>& systemFolders();

constexpr const char* allMailKey = "All Mail";

// The distinct folders of the messages, sorted ascending.
std::vector<std::string> folders(const std::vector<ArchivedMessage>& messages);
// True when some system folder definition matches the folder.
bool isSystemFolder(const std::string& folder);
// Those folders that match no system folder.
std::vector<std::string> customFolders(const std::vector<ArchivedMessage>& messages);

// "All Mail", a system folder key, "folder:<path>", or a path itself.
bool folderFilterAdmits(const std::string& key, const ArchivedMessage& message);
// The search text (see SearchQuery) admits the message; an empty text admits
// everything.
bool searchFilterAdmits(const std::string& searchText, const ArchivedMessage& message);

// Every message admitted by both filters, in the given order.
std::vector<ArchivedMessage> visibleMessages(
    const std::vector<ArchivedMessage>& messages, const std::string& folderKey, const std::string& searchText);

// The positions of the messages admitted by both filters, in order. Each
// distinct folder is matched once, so a million messages filter quickly; an
// empty result is returned early when the token asks to stop.
std::vector<std::uint32_t> visibleIndices(const std::vector<ArchivedMessage>& messages, const std::string& folderKey,
    const std::string& searchText, std::stop_token stop = {});

// The first `limit` (every one for a negative limit) of
// visibleMessages(store.load(), folderKey, searchText), read through the
// index without loading the archive.
std::vector<ArchivedMessage> newestVisible(
    const LocalArchiveStore& store, const std::string& folderKey, const std::string& searchText, std::int64_t limit);

// How many messages each sidebar row admits, by its key: "All Mail", every
// system folder key, and "folder:<path>" for every folder.
std::map<std::string, std::int64_t> folderCounts(const std::vector<ArchivedMessage>& messages);

// When every visible message is selected, removes them; otherwise adds them all.
void toggleSelectAll(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible);
// Keeps only the ids still visible after the filters changed.
void restrictSelection(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& visible);
// The same two over the positions of the visible messages in the list.
void toggleSelectAll(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& messages,
    const std::vector<std::uint32_t>& visible);
void restrictSelection(std::unordered_set<UUID>& selection, const std::vector<ArchivedMessage>& messages,
    const std::vector<std::uint32_t>& visible);

} // namespace velmora::messagelist
