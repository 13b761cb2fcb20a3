/*
 * Runs a mail export on a background task. The user picks a destination folder, the store's
 * exportMail writes the chosen folders in Maildir or mbox form, and progress and the final result
 * are posted back to the model through the scheduler. isMaintainingArchive and mailExportProgress
 * mark the export as running from the start until the completion callback clears them. The
 * progress callback treats a set mailExportProgress as its sign that the export is still live.
 * Errors in the background work become a description string, so the completion callback only has
 * to tell a string from a MailExportResult.
 */
#include "app/AppModel.h"

#include "app/ErrorText.h"
#include "app/FolderDisplayName.h"

namespace velmora {

namespace {

// Builds the success line. For 1200 messages in 1 folder with 3 missing it reads "Exported 1200
// messages from 1 folder to <path>; 3 indexed messages have no file to export".
std::string exportedText(const MailExportResult& result, const platform::Path& destination)
{
    std::string text = "Exported " + std::to_string(result.messages) + " messages from "
        + std::to_string(result.folders) + (result.folders == 1 ? " folder" : " folders") + " to " + destination.string();
    if (result.missing > 0)
        text += "; " + std::to_string(result.missing) + " indexed messages have no file to export";
    return text;
}

} // namespace

void AppModel::exportMail(MailExportFormat format, std::vector<std::string> folders)
{
    // The check runs before any folder is asked for, so a refused export never shows the chooser.
    if (isArchiveBusy())
        return publishOutcome({Operation::mailExport, OutcomeKind::refused, "Another archive operation is running"});
    const char* formatName = format == MailExportFormat::maildir ? "Maildir" : "mbox";
    std::optional<platform::Path> destination;
    // Without a chooser service the destination stays empty, and the export is reported as
    // cancelled.
    if (services_.chooser)
        destination = services_.chooser->chooseFolder(std::string("Choose where to export mail as ") + formatName,
            "Each archived folder becomes one " + std::string(formatName) + " that other mail programs can read.",
            "Export Here");
    if (!destination)
        return publishOutcome({Operation::mailExport, OutcomeKind::cancelled, "No folder was chosen"});
    isMaintainingArchive.set(true);
    // An empty progress value, not nullopt, is what lets posted updates through the check in the
    // report callback.
    mailExportProgress.set(MailExportProgress {});
    lastActivity.set("Exporting mail…");
    // Called from the background task. It posts to the scheduler so properties change only there,
    // and it holds the model weakly so a queued update does not keep it alive.
    auto report = [weak = weak_from_this(), scheduler = services_.scheduler](const MailExportProgress& progress) {
        scheduler->post([weak, progress] {
            auto self = weak.lock();
            // A value that arrives after the export ended is dropped.
            if (!self || !*self->mailExportProgress)
                return;
            self->mailExportProgress.set(progress);
            self->lastActivity.set("Exporting mail: " + std::to_string(progress.done) + " of "
                + std::to_string(progress.total) + " messages");
        });
    };
    using Outcome = std::variant<std::string, MailExportResult>;
    // The store pointer, destination and folder list are captured by the task, so it does not read
    // model state while it runs.
    runInBackground(
        *services_.scheduler, TaskPriority::utility,
        [store = archiveStore_, destination = *destination, format, folders = std::move(folders), report](
            std::stop_token stop) -> Outcome {
            try {
                return velmora::exportMail(*store, destination, format, folders,
                    [](const std::string& folder) { return folderDisplayName(folder); }, report, stop);
            } catch (...) {
                return errorDescription(std::current_exception());
            }
        },
        [weak = weak_from_this(), destination = *destination](Outcome outcome) {
            auto self = weak.lock();
            if (!self)
                return;
            // Clearing progress here also makes any progress post still queued drop out.
            self->mailExportProgress.set(std::nullopt);
            self->isMaintainingArchive.set(false);
            if (auto* error = std::get_if<std::string>(&outcome)) {
                self->lastActivity.set("Mail export failed: " + *error);
                return self->publishOutcome({Operation::mailExport, OutcomeKind::failed, *self->lastActivity});
            }
            // Reached only when the variant does not hold an error string.
            const auto& result = std::get<MailExportResult>(outcome);
            self->lastActivity.set(exportedText(result, destination));
            OperationOutcome done {Operation::mailExport, OutcomeKind::succeeded, *self->lastActivity};
            done.count = result.messages;
            done.location = destination;
            self->publishOutcome(std::move(done));
        });
}

} // namespace velmora
