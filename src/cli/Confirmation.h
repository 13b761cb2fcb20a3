#pragma once

#include "cli/CommandContext.h"

#include <string>

namespace velmora::cli {

enum class Confirmation { confirmed, declined, refused };

// Asks before a destructive command: --yes confirms at once; on a terminal the
// question and its explanation go to err and a "y" or "yes" line on stdin
// confirms; without a terminal nobody can answer, so the command is refused.
Confirmation confirm(CommandContext& context, bool yes, const std::string& question, const std::string& explanation);

// The exit code and message of a declined or refused confirmation.
int confirmationExit(CommandContext& context, Confirmation answer, const std::string& command);

} // namespace velmora::cli
