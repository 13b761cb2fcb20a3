#pragma once

#include "cli/OutcomeWait.h"

namespace velmora::cli {

// Waits for the maintenance run the controller has just started (or refused),
// then prints its outcome line (with the snapshot's path in JSON).
int awaitMaintenance(CommandContext& context, AppModel& model, OutcomeWait& run);

} // namespace velmora::cli
