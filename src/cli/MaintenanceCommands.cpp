#include "cli/ArchiveCommands.h"
#include "cli/Confirmation.h"
#include "cli/MaintenanceRun.h"
#include "cli/TerminalText.h"

#include <memory>
#include <unistd.h>

namespace velmora::cli {

namespace {

struct ClearOptions {
    bool files = false;
    bool yes = false;
};

int clear(CommandContext& context, const ClearOptions& options)
{
    auto answer = options.files
        ? confirm(context, options.yes, "Clear the database and local emails?",
              "Creates a snapshot first, then removes all indexed messages, including deleted records, and moves the "
              "local messages folder to the Bin. Server emails and account settings are preserved.")
        : confirm(context, options.yes, "Clear the database?",
              "Creates a snapshot first, then removes all indexed messages, including deleted records. Local .eml "
              "files stay on disk but disappear from the list until imported or synced again. Server emails and "
              "account settings are preserved.");
    if (answer != Confirmation::confirmed)
        return confirmationExit(context, answer, "clear");
    auto& model = context.model();
    model.clearArchive(options.files);
    return awaitMaintenance(context, model, "Another archive operation is running");
}

int repairDates(CommandContext& context)
{
    auto& model = context.model();
    bool terminal = ::isatty(STDERR_FILENO);
    auto observer = model.dateRepairProgress.observe([&](const std::optional<DateRepairProgress>& progress) {
        if (terminal && progress && *model.isRepairingDates)
            context.err << "\r\033[K" << progress->processed << "/" << progress->total << " checked, "
                        << progress->repaired << " repaired" << std::flush;
    });
    model.repairArchiveDates();
    context.runUntil([&] { return !*model.isRepairingDates; });
    model.dateRepairProgress.stopObserving(observer);
    if (terminal)
        context.err << "\r\033[K";
    const std::string& text = *model.lastActivity;
    if (*model.isRepairingDates || text.starts_with("Date repair failed: "))
        return context.fail(text);
    auto repaired = model.dateRepairProgress->value_or(DateRepairProgress {}).repaired;
    context.print({{"status", text}, {"repaired", repaired}}, text);
    return success;
}

int importFiles(CommandContext& context, const std::vector<std::string>& files)
{
    auto& model = context.model();
    std::vector<platform::Path> urls;
    for (const auto& file : files)
        urls.push_back(std::filesystem::absolute(file));
    auto counts = model.importEML(urls);
    const std::string& text = *model.connectionStatus;
    auto reasons = nlohmann::json::array();
    for (const auto& [file, reason] : counts.reasons) {
        reasons.push_back({{"file", file.string()}, {"reason", reason}});
        context.err << terminalSafe(file.string() + ": " + reason) << "\n";
    }
    nlohmann::json value = {{"status", text}, {"imported", counts.imported}, {"failed", counts.failed},
        {"skipped", counts.skipped}, {"reasons", reasons}};
    if (counts.imported == 0 || counts.failed > 0) {
        // Nothing counted (only folders, say) leaves the activity line as it was.
        return context.fail(
            counts.imported + counts.failed + counts.skipped == 0 ? "Nothing was imported" : text, failure, value);
    }
    context.print(value, text);
    return success;
}

} // namespace

void addMaintenanceCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto clearOptions = std::make_shared<ClearOptions>();
    auto* clearCommand = parent.add_subcommand("clear", "Snapshot the archive, then empty its index");
    clearCommand->add_flag("--files", clearOptions->files, "Also move the local .eml files to the Bin");
    clearCommand->add_flag("--yes", clearOptions->yes, "Do not ask for confirmation");
    clearCommand->callback([&context, &exitCode, clearOptions] { exitCode = clear(context, *clearOptions); });

    parent.add_subcommand("repair-dates", "Re-derive the stored date of every archived message")
        ->callback([&context, &exitCode] { exitCode = repairDates(context); });

    auto files = std::make_shared<std::vector<std::string>>();
    auto* importCommand = parent.add_subcommand("import-eml", "Add loose .eml files to the archive");
    importCommand->add_option("files", *files, ".eml files")->required();
    importCommand->callback([&context, &exitCode, files] { exitCode = importFiles(context, *files); });
}

} // namespace velmora::cli
