#pragma once

#include "cli/CommandContext.h"

namespace velmora::cli {

// Waits for the maintenance run the controller has just started, then prints
// its outcome line (with the snapshot's path in JSON). A run that did not
// start fails with whyNotStarted.
int awaitMaintenance(CommandContext& context, AppModel& model, const std::string& whyNotStarted);

} // namespace velmora::cli
