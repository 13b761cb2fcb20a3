/*
 * Decides which server folders a sync walks, and edits the account's include and exclude lists
 * when one folder is ticked or unticked. Each pattern is tried against both the raw path and its
 * decoded display name, first as a literal name ignoring case and then as a case-folded wildcard.
 * choosingFolder relies on syncsFolder to tell whether a list change is needed.
 */
#include "app/FolderChoice.h"

#include "app/FolderDisplayName.h"

#include <algorithm>
#include <fnmatch.h>
#include <strings.h>

namespace velmora {

namespace {

bool sameFolderName(const std::string& a, const std::string& b)
{
    // Sizes are compared first, so strncasecmp over a.size() bytes covers both whole strings and a
    // longer name with the same start cannot match.
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool matchesAny(const std::vector<std::string>& patterns, const std::string& path, const std::string& shown)
{
    // A pattern naming a folder as it is ("[Gmail]/All Mail", whose brackets
    // would be a wildcard) matches it too.
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return sameFolderName(pattern, path) || sameFolderName(pattern, shown)
            || ::fnmatch(pattern.c_str(), path.c_str(), FNM_CASEFOLD) == 0
            || ::fnmatch(pattern.c_str(), shown.c_str(), FNM_CASEFOLD) == 0;
    });
}

} // namespace

MailAccount choosingFolder(MailAccount account, const std::string& folder, bool synced)
{
    auto& excluded = account.excludeFolders;
    // Any literal exclusion of this folder is dropped first, so ticking lifts it and unticking
    // never adds a duplicate.
    std::erase_if(excluded, [&](const std::string& pattern) { return sameFolderName(pattern, folder); });
    if (!synced) {
        if (syncsFolder(account, folder))
            excluded.push_back(folder);
    } else if (!syncsFolder(account, folder) && !account.includeFolders.empty()) {
        // Added only when includes exist, because an empty include list admits every folder and
        // adding one would narrow the sync to it.
        account.includeFolders.push_back(folder);
    }
    return account;
}

bool syncsFolder(const MailAccount& account, const std::string& folder)
{
    const std::string shown = folderDisplayName(folder);
    if (!account.includeFolders.empty() && !matchesAny(account.includeFolders, folder, shown))
        return false;
    return !matchesAny(account.excludeFolders, folder, shown);
}

} // namespace velmora
