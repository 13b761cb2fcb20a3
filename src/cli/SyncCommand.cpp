#include "app/FolderDisplayName.h"
#include "cli/CommandContext.h"
#include "cli/OutcomeWait.h"
#include "cli/TerminalText.h"

#include <algorithm>
#include <unistd.h>

namespace velmora::cli {

namespace {

std::string progressLine(const ScanProgress& p)
{
    return "[" + std::to_string(p.shownFolderNumber()) + "/" + std::to_string(p.folderCount) + "] "
        + folderDisplayName(p.currentFolder) + " — "
        + std::to_string(p.processedMessages) + "/" + std::to_string(p.totalMessages) + " messages, "
        + std::to_string(p.downloadedMessages) + " new, " + std::to_string(p.skippedMessages) + " already archived";
}

struct SyncOptions {
    bool headersOnly = false;
    int maxRetries = -1; // no limit
};

int runSync(CommandContext& context, const SyncOptions& options)
{
    auto& model = context.model(true);
    if (auto problem = model.archiveLocationProblem())
        return context.fail(*problem);
    if (model.sourceAccount->emailAddress.empty())
        return context.fail("Enter a source email address first");
    if (model.sourceCredentialStatus->state != CredentialState::saved)
        return context.fail("Save the source app password first");

    bool terminal = ::isatty(STDERR_FILENO);
    int retries = 0;
    bool gaveUp = false;
    std::string lastReason;
    auto progressObserver = model.scanProgress.observe([&](const std::optional<ScanProgress>& progress) {
        if (terminal && progress)
            context.err << "\r\033[K" << terminalSafe(progressLine(*progress)) << std::flush;
    });
    auto retryObserver = model.lastOutcome.observe([&](const std::optional<OperationOutcome>& outcome) {
        if (!outcome || outcome->operation != Operation::sync || !outcome->retryIn)
            return;
        // A retry beyond the limit is not announced: the sync stops here.
        if (options.maxRetries >= 0 && retries++ >= options.maxRetries) {
            gaveUp = true;
            lastReason = outcome->text;
            model.cancelFullScan();
            return;
        }
        if (terminal)
            context.err << "\r\033[K";
        context.err << terminalSafe(model.connectionStatus->text + " (" + outcome->text + ")") << "\n";
    });

    OutcomeWait run(context, model, Operation::sync);
    model.startFullScan(!options.headersOnly);
    context.runUntil([&] { return !model.syncRequested() && !*model.isScanning; });
    model.scanProgress.stopObserving(progressObserver);
    model.lastOutcome.stopObserving(retryObserver);
    if (terminal)
        context.err << "\r\033[K";

    const OperationOutcome* outcome = run.published();
    const std::string status = outcome ? outcome->text : model.connectionStatus->text;
    nlohmann::json result = {{"status", status}, {"activity", *model.lastActivity}};
    if (model.scanProgress->has_value()) {
        const auto& p = **model.scanProgress;
        result["downloaded"] = p.downloadedMessages;
        result["skipped"] = p.skippedMessages;
    }
    if (outcome && outcome->succeeded()) {
        const auto& skipped = *model.lastSyncSkipped;
        std::string text = status + "\n" + *model.lastActivity;
        result["skippedItems"] = nlohmann::json::array();
        for (const SkippedSyncItem& item : skipped) {
            result["skippedItems"].push_back({{"folder", item.folder}, {"uid", item.uid}, {"reason", item.reason}});
            text += "\nSkipped " + (item.uid != 0 ? "UID " + std::to_string(item.uid) + " in " : std::string("folder "))
                + folderDisplayName(item.folder) + ": " + item.reason;
        }
        context.print(result, text);
        return skipped.empty() ? success : syncIncomplete;
    }
    if (context.cancelledSync()) {
        context.err << terminalSafe(status) << "\n";
        return 130; // the shell's code for a command ended by Ctrl-C
    }
    if (gaveUp)
        return context.fail("Gave up after " + std::to_string(options.maxRetries) + " retries: " + lastReason);
    if (!outcome)
        return context.fail(status);
    return run.fail(*outcome);
}

} // namespace

void addSyncCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto options = std::make_shared<SyncOptions>();
    auto* sync = parent.add_subcommand("sync", "Download new mail from every folder into the archive");
    sync->add_flag("--headers-only", options->headersOnly, "Index message headers without downloading messages");
    sync->add_option("--max-retries", options->maxRetries, "Give up after this many retries (default: keep trying)")
        ->check(CLI::NonNegativeNumber);
    sync->callback([&context, &exitCode, options] { exitCode = runSync(context, *options); });
}

} // namespace velmora::cli
