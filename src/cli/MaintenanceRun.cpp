#include "cli/MaintenanceRun.h"

namespace velmora::cli {

int awaitMaintenance(CommandContext& context, AppModel& model, const std::string& whyNotStarted)
{
    if (!*model.isMaintainingArchive)
        return context.fail(whyNotStarted);
    // An interrupt stops the waiting only: the run itself finishes before the
    // process exits, so no operation is cut off half-way.
    context.runUntil([&] { return !*model.isMaintainingArchive; });
    const std::string& text = *model.lastActivity;
    if (*model.isMaintainingArchive || text.starts_with("Archive operation failed: "))
        return context.fail(text);
    const auto& snapshot = *model.latestSnapshotURL;
    nlohmann::json value = {{"status", text},
        {"snapshot", snapshot ? nlohmann::json(snapshot->string()) : nlohmann::json(nullptr)}};
    context.print(value, text);
    return success;
}

} // namespace velmora::cli
