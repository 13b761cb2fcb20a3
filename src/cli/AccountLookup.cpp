/*
 * Returns a copy of the first account, in list order, whose id, e-mail address or display name
 * equals the given text exactly.
 */
#include "cli/AccountLookup.h"

namespace velmora::cli {

std::optional<MailAccount> findAccount(const std::vector<MailAccount>& accounts, const std::string& wanted)
{
    for (const auto& account : accounts)
        if (UUID::parse(wanted) == account.id || account.emailAddress == wanted || account.displayName() == wanted)
            return account;
    return std::nullopt;
}

} // namespace velmora::cli
