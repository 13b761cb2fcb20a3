#pragma once

#include "model/MailAccount.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora::cli {

// The account a person names on the command line: by id, address or name.
std::optional<MailAccount> findAccount(const std::vector<MailAccount>& accounts, const std::string& wanted);

} // namespace velmora::cli
