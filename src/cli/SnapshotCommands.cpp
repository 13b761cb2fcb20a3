/*
 * Adds the snapshot, snapshots and reveal-snapshots commands. `snapshot` starts the model's
 * snapshot and waits for its outcome through awaitMaintenance. The other two work from the archive
 * store without loading the archive.
 */
#include "cli/ArchiveCommands.h"
#include "cli/MaintenanceRun.h"

#include "analysis/FileSizeFormat.h"

namespace velmora::cli {

namespace {

int listSnapshots(CommandContext& context)
{
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    auto array = nlohmann::json::array();
    std::string text;
    for (const auto& snapshot : model.archiveStore().snapshotInfo()) {
        // JSON gets the full path and byte count; the text gets the file name and a readable size.
        array.push_back({{"path", snapshot.url.string()}, {"bytes", snapshot.size}});
        text += snapshot.url.filename().string() + "  " + formatFileSize(snapshot.size) + "\n";
    }
    context.print(array, text.empty() ? "No snapshots yet" : text);
    return success;
}

int revealSnapshots(CommandContext& context)
{
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    // On a false return the model's latest outcome is read: if it carries a location, that
    // location is printed as the answer; if not, its text is the failure line.
    if (model.revealSnapshots())
        return success;
    const auto& outcome = **model.lastOutcome;
    if (!outcome.location)
        return context.fail(outcome.text);
    // No desktop to show it on: the path is the answer.
    context.print({{"path", outcome.location->string()}}, outcome.location->string());
    return success;
}

} // namespace

void addSnapshotCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    parent.add_subcommand("snapshot", "Make a verified snapshot of the archive now")->callback([&context, &exitCode] {
        auto& model = context.model();
        // Made before createSnapshot so that the snapshot's outcome is newer than its mark.
        OutcomeWait run(context, model, Operation::snapshot);
        model.createSnapshot();
        exitCode = awaitMaintenance(context, model, run);
    });
    parent.add_subcommand("snapshots", "List the archive's snapshots, newest first")->callback([&context, &exitCode] {
        exitCode = listSnapshots(context);
    });
    parent.add_subcommand("reveal-snapshots", "Open the snapshot folder in the file manager, or print its path")
        ->callback([&context, &exitCode] { exitCode = revealSnapshots(context); });
}

} // namespace velmora::cli
