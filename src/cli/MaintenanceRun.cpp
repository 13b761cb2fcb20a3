#include "cli/MaintenanceRun.h"

namespace velmora::cli {

int awaitMaintenance(CommandContext& context, AppModel& model, OutcomeWait& run)
{
    // An interrupt stops the waiting only: the run itself finishes before the
    // process exits, so no operation is cut off half-way.
    const OperationOutcome* outcome = run.wait();
    if (!outcome)
        return context.fail(*model.lastActivity);
    if (!outcome->succeeded())
        return run.fail(*outcome);
    nlohmann::json value = {{"status", outcome->text},
        {"snapshot", outcome->snapshot ? nlohmann::json(outcome->snapshot->string()) : nlohmann::json(nullptr)}};
    context.print(value, outcome->text);
    return success;
}

} // namespace velmora::cli
