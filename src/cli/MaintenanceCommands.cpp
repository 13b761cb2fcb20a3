/*
 * Registers clear, repair-dates and import-eml. Each loads the model, sets up an OutcomeWait
 * before starting its operation, and prints the outcome. clear asks for confirmation before
 * loading anything and hands the wait to awaitMaintenance; repair-dates shows progress while it
 * waits; import-eml reports counts and one reason per rejected file.
 */
#include "cli/ArchiveCommands.h"
#include "app/ConfirmationRequest.h"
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
    // Confirmation comes first, so a refusal or a no never loads the model.
    auto request = clearConfirmation(options.files);
    auto answer = confirm(context, options.yes, request.title, request.text);
    if (answer != Confirmation::confirmed)
        return confirmationExit(context, answer, "clear");
    auto& model = context.model();
    OutcomeWait run(context, model, Operation::archiveClear);
    model.clearArchive(options.files);
    return awaitMaintenance(context, model, run);
}

int repairDates(CommandContext& context)
{
    auto& model = context.model();
    OutcomeWait run(context, model, Operation::dateRepair);
    model.repairArchiveDates();
    const OperationOutcome* outcome
        = run.waitShowing(model.dateRepairProgress, [&](const std::optional<DateRepairProgress>& progress) {
              // Returning no text hides the line: nothing shows before the first progress or once
              // the repair has stopped.
              if (!progress || !*model.isRepairingDates)
                  return std::optional<std::string>();
              return std::optional(std::to_string(progress->processed) + "/" + std::to_string(progress->total)
                  + " checked, " + std::to_string(progress->repaired) + " repaired");
          });
    if (auto failed = run.failure(outcome))
        return *failed;
    context.print({{"status", outcome->text}, {"repaired", outcome->count}}, outcome->text);
    return success;
}

int importFiles(CommandContext& context, const std::vector<std::string>& files)
{
    auto& model = context.model();
    std::vector<platform::Path> urls;
    // Paths are made absolute against the current directory before the model gets them.
    for (const auto& file : files)
        urls.push_back(std::filesystem::absolute(file));
    OutcomeWait run(context, model, Operation::emlImport);
    auto counts = model.importEML(urls);
    // importEML does the import and returns its counts, so the published outcome is read at once
    // rather than waited for.
    const OperationOutcome& outcome = *run.published();
    const std::string& text = outcome.text;
    auto reasons = nlohmann::json::array();
    for (const auto& [file, reason] : counts.reasons) {
        reasons.push_back({{"file", file.string()}, {"reason", reason}});
        // Every rejected file goes to err in both output modes, passed through terminalSafe.
        context.err << terminalSafe(file.string() + ": " + reason) << "\n";
    }
    nlohmann::json value = {{"status", text}, {"imported", counts.imported}, {"failed", counts.failed},
        {"skipped", counts.skipped}, {"reasons", reasons}};
    // A failed import still carries the counts and reasons in its JSON error.
    if (!outcome.succeeded())
        return context.fail(text, failure, value);
    context.print(value, text);
    return success;
}

} // namespace

void addMaintenanceCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // As with every command here, option storage sits behind shared pointers that the callbacks
    // capture.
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
