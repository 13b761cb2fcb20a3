/*
 * Adds the export, export-mail, import-archive and move-archive subcommands and runs each through
 * the controller. Every command builds its controller with a PathChooser preset to the folder
 * argument, sets up an OutcomeWait for its operation, starts the operation on the model and then
 * reads the outcome, printing it or turning a failure into the exit code. Import and mail export
 * also format progress lines while they wait; the parsed options live in shared storage that the
 * subcommand callbacks keep alive.
 */
#include "cli/ArchiveCommands.h"

#include "app/FolderDisplayName.h"
#include "cli/OutcomeWait.h"
#include "cli/PathChooser.h"

#include <memory>
#include <unistd.h>

namespace velmora::cli {

namespace {

// The controller with a chooser that answers with the folder argument.
AppModel& modelChoosing(CommandContext& context, const std::string& folder)
{
    auto chooser = std::make_shared<PathChooser>();
    // The path is made absolute against the current directory at this point.
    chooser->folder = std::filesystem::absolute(folder);
    return context.model(false, chooser);
}

int exportArchive(CommandContext& context, const std::string& folder)
{
    auto& model = modelChoosing(context, folder);
    // The wait is set up before exportArchive starts the operation, the order every command here
    // keeps.
    OutcomeWait run(context, model, Operation::archiveExport);
    model.exportArchive();
    const OperationOutcome& outcome = *run.published();
    // A failed outcome goes to run.fail, whose result becomes the exit code; a success prints its
    // text and the package path from outcome.location.
    if (!outcome.succeeded())
        return run.fail(outcome);
    context.print({{"status", outcome.text}, {"package", outcome.location->string()}}, outcome.text);
    return success;
}

int importArchive(CommandContext& context, const std::string& folder)
{
    auto& model = modelChoosing(context, folder);
    OutcomeWait run(context, model, Operation::archiveImport);
    model.importArchive();
    const OperationOutcome* outcome
        = run.waitShowing(model.archiveImportProgress, [](const std::optional<ArchiveImportProgress>& progress) {
              // Builds "<phase> (NN%)"; the cast truncates, so a fraction of 0.457 shows as 45%,
              // and an empty progress gives nullopt.
              return progress ? std::optional(progress->phase + " ("
                                    + std::to_string(static_cast<int>(progress->fraction * 100)) + "%)")
                              : std::nullopt;
          });
    // When failure returns a code the command ends with it; otherwise the outcome, its text and
    // the selected account are read below.
    if (auto failed = run.failure(outcome))
        return *failed;
    const std::string& text = outcome->text;
    // The next command opens the account this one selected.
    model.saveAccountSettings();
    context.print({{"status", text}, {"account", model.sourceAccount->displayName()},
                      {"archiveRoot", model.archiveStore().storageRoot().string()}},
        text);
    return success;
}

int moveArchive(CommandContext& context, const std::string& folder)
{
    auto& model = modelChoosing(context, folder);
    OutcomeWait run(context, model, Operation::archiveMove);
    model.moveArchive();
    const OperationOutcome& outcome = *run.published();
    if (!outcome.succeeded())
        return run.fail(outcome);
    context.print({{"status", outcome.text}, {"location", model.archiveBaseURL->string()}}, outcome.text);
    return success;
}

int exportMail(CommandContext& context, const std::string& format, const std::string& folder,
    const std::vector<std::string>& folders)
{
    std::error_code error;
    // The target folder is created first, since this command's folder option is not checked to
    // exist as the other commands' folders are.
    std::filesystem::create_directories(folder, error);
    if (error)
        return context.fail("Cannot create " + folder + ": " + error.message());
    auto& model = modelChoosing(context, folder);
    // Folders by their server path or shown name, as `list --folder` takes them.
    std::vector<std::string> chosen;
    const auto archived = model.archiveStore().liveFolders();
    for (const auto& typed : folders) {
        // Each typed name is resolved against the archive's live folders; one unknown name ends
        // the command with badUsage before any export starts, and no names leaves chosen empty.
        auto found = folderNamed(archived, typed);
        if (!found)
            return context.fail("The archive has no folder " + typed, badUsage);
        chosen.push_back(*found);
    }
    OutcomeWait run(context, model, Operation::mailExport);
    // Any format but "mbox" means Maildir; the option check admits only these two values.
    model.exportMail(format == "mbox" ? MailExportFormat::mbox : MailExportFormat::maildir, chosen);
    const OperationOutcome* outcome
        = run.waitShowing(model.mailExportProgress, [](const std::optional<MailExportProgress>& progress) {
              return progress ? std::optional("Exporting " + std::to_string(progress->done) + " of "
                                    + std::to_string(progress->total) + " messages")
                              : std::nullopt;
          });
    if (auto failed = run.failure(outcome))
        return *failed;
    context.print({{"status", outcome->text}, {"messages", outcome->count},
                      {"location", outcome->location->string()}},
        outcome->text);
    return success;
}

} // namespace

void addTransferCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // Each option target sits behind a shared_ptr that its callback captures, so the storage CLI11
    // writes into stays alive after this function returns; context and exitCode are captured by
    // reference and must outlive parsing.
    auto exportFolder = std::make_shared<std::string>();
    auto* exportCommand = parent.add_subcommand("export", "Write an archive package of the account into a folder");
    exportCommand->add_option("folder", *exportFolder, "Folder to write the package into")
        ->required()
        ->check(CLI::ExistingDirectory);
    exportCommand->callback([&context, &exitCode, exportFolder] { exitCode = exportArchive(context, *exportFolder); });

    struct MailExportOptions {
        std::string format;
        std::string folder;
        std::vector<std::string> folders;
    };
    auto mail = std::make_shared<MailExportOptions>();
    auto* mailCommand = parent.add_subcommand("export-mail",
        "Write the archived messages as Maildir or mbox (one per folder) for other mail programs");
    mailCommand->add_option("--format", mail->format, "maildir or mbox")
        ->required()
        ->check(CLI::IsMember({"maildir", "mbox"}));
    // Not checked with ExistingDirectory, because exportMail creates the folder.
    mailCommand->add_option("folder", mail->folder, "Folder to write into (created when missing)")->required();
    mailCommand->add_option("--folder", mail->folders, "Only this archived folder (repeat for more); default: all");
    mailCommand->callback([&context, &exitCode, mail] {
        exitCode = exportMail(context, mail->format, mail->folder, mail->folders);
    });

    auto importFolder = std::make_shared<std::string>();
    auto* importCommand = parent.add_subcommand("import-archive", "Import an archive package or adopt an archive folder");
    importCommand->add_option("folder", *importFolder, "The package folder (or a folder inside it)")
        ->required()
        ->check(CLI::ExistingDirectory);
    importCommand->callback([&context, &exitCode, importFolder] { exitCode = importArchive(context, *importFolder); });

    auto moveFolder = std::make_shared<std::string>();
    auto* moveCommand = parent.add_subcommand("move-archive",
        "Copy the archive into <folder>/Velmora Archive, verify the copy and use it from then on");
    moveCommand->add_option("folder", *moveFolder, "A disk or folder for the archive")
        ->required()
        ->check(CLI::ExistingDirectory);
    moveCommand->callback([&context, &exitCode, moveFolder] { exitCode = moveArchive(context, *moveFolder); });
}

} // namespace velmora::cli
