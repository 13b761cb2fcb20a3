#pragma once

#include "model/MailAccount.h"

#include <string>

namespace velmora {

// Whether a sync of the account walks this folder (its path on the server):
// it matches an include pattern, or there is none, and no exclude pattern. A
// pattern matches the path or the shown name, with "*" and "?" as wildcards
// and any case, so "spam" and "Reçus*" work as a person types them.
bool syncsFolder(const MailAccount& account, const std::string& folder);

// The account with one folder ticked or not, as the accounts sheet's check
// boxes do: an unticked folder is excluded by its path, a ticked one loses
// that exclusion (and joins the includes, when there are any). A wildcard
// pattern the person wrote is left as it is, so it may still rule.
MailAccount choosingFolder(MailAccount account, const std::string& folder, bool synced);

} // namespace velmora
