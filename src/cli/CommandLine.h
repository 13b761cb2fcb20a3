#pragma once

#include "cli/CommandContext.h"

namespace velmora::cli {

// Parses the arguments and runs the command they name in the context;
// returns the exit status (130 when the user interrupted it).
int runCommandLine(CommandContext& context, int argc, char** argv);

} // namespace velmora::cli
