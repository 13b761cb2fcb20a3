/*
 * Adds `sync`, which scans the selected account, or with --all each account in turn, into the
 * archive. syncSelected checks preconditions, observes scan progress and retry outcomes while the
 * context's loop runs, and turns what happened into a SyncReport. runSync prints or fails on one
 * report; runSyncAll gathers many and returns the worst code. Both observers capture
 * syncSelected's locals by reference, which is why they are removed before it returns.
 */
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
    // Builds lines such as "[2/5] Inbox — 120/400 messages, 30 new, 90 already archived".
    return "[" + std::to_string(p.shownFolderNumber()) + "/" + std::to_string(p.folderCount) + "] "
        + folderDisplayName(p.currentFolder) + " — "
        + std::to_string(p.processedMessages) + "/" + std::to_string(p.totalMessages) + " messages, "
        + std::to_string(p.downloadedMessages) + " new, " + std::to_string(p.skippedMessages) + " already archived";
}

struct SyncOptions {
    bool headersOnly = false;
    // The option's check admits only non-negative values, so a negative value can only come from
    // this default.
    int maxRetries = -1; // no limit
    bool allAccounts = false;
};

// What one account's sync came to: the exit code, and the result to print
// (or, for a failure, the line that says why).
struct SyncReport {
    ExitCode code = success;
    std::string text;
    nlohmann::json value;
};

SyncReport failed(std::string text, ExitCode code = failure)
{
    // A failed report has an empty object as its value, because only its text is used, through
    // context.fail.
    return {code, std::move(text), nlohmann::json::object()};
}

SyncReport completed(AppModel& model, const std::string& status)
{
    nlohmann::json result = {{"status", status}, {"activity", *model.lastActivity}};
    // The downloaded and skipped counts are added only when scan progress was recorded.
    if (model.scanProgress->has_value()) {
        const auto& p = **model.scanProgress;
        result["downloaded"] = p.downloadedMessages;
        result["skipped"] = p.skippedMessages;
    }
    const auto& skipped = *model.lastSyncSkipped;
    std::string text = status + "\n" + *model.lastActivity;
    result["skippedItems"] = nlohmann::json::array();
    for (const SkippedSyncItem& item : skipped) {
        result["skippedItems"].push_back({{"folder", item.folder}, {"uid", item.uid}, {"reason", item.reason}});
        // A uid of 0 means the whole folder was skipped; any other uid names one message.
        text += "\nSkipped " + (item.uid != 0 ? "UID " + std::to_string(item.uid) + " in " : std::string("folder "))
            + folderDisplayName(item.folder) + ": " + item.reason;
    }
    // Any skipped item makes a successful sync count as incomplete.
    return {skipped.empty() ? success : syncIncomplete, text, result};
}

// Syncs the selected account, with the progress line on a terminal and each
// retry announced.
SyncReport syncSelected(CommandContext& context, AppModel& model, const SyncOptions& options)
{
    if (auto problem = model.archiveLocationProblem())
        return failed(*problem);
    if (model.sourceAccount->emailAddress.empty())
        return failed("Enter a source email address first");
    // App-password accounts are told to save the password. OAuth accounts get the status text plus
    // a login hint, and the signInAgain state maps to authenticationFailure.
    if (model.sourceCredentialStatus->state != CredentialState::saved) {
        if (!model.sourceAccount->oauth)
            return failed("Save the source app password first");
        return failed(model.sourceCredentialStatus->text + " (velmora account login)",
            model.sourceCredentialStatus->state == CredentialState::signInAgain ? authenticationFailure : failure);
    }

    bool terminal = ::isatty(STDERR_FILENO);
    int retries = 0;
    bool gaveUp = false;
    std::string lastReason;
    std::optional<OperationOutcome> limited;
    auto progressObserver = model.scanProgress.observe([&](const std::optional<ScanProgress>& progress) {
        if (terminal && progress)
            context.err << "\r\033[K" << terminalSafe(progressLine(*progress)) << std::flush;
    });
    auto retryObserver = model.lastOutcome.observe([&](const std::optional<OperationOutcome>& outcome) {
        // Only sync outcomes that carry a retry delay matter here; every other outcome is ignored.
        if (!outcome || outcome->operation != Operation::sync || !outcome->retryIn)
            return;
        // The server limits the account for a while: this run stops here,
        // and the next one goes on from where it stopped.
        if (outcome->limitLiftsAt) {
            limited = outcome;
            model.cancelFullScan();
            return;
        }
        // A retry beyond the limit is not announced: the sync stops here.
        if (options.maxRetries >= 0 && retries++ >= options.maxRetries) {
            gaveUp = true;
            lastReason = outcome->text;
            model.cancelFullScan();
            return;
        }
        // On a terminal the progress line is cleared so the retry line starts on a clean line.
        if (terminal)
            context.err << "\r\033[K";
        context.err << terminalSafe(model.connectionStatus->text + " (" + outcome->text + ")") << "\n";
    });

    // Made before startFullScan so that this scan's outcome is newer than its mark.
    OutcomeWait run(context, model, Operation::sync);
    model.startFullScan(!options.headersOnly);
    // Both conditions must be false, so a sync that is requested but not yet scanning keeps the
    // loop running.
    context.runUntil([&] { return !model.syncRequested() && !*model.isScanning; });
    model.scanProgress.stopObserving(progressObserver);
    model.lastOutcome.stopObserving(retryObserver);
    if (terminal)
        context.err << "\r\033[K";

    // Null when no sync outcome came after the mark; the connection status text then stands in as
    // the status.
    const OperationOutcome* outcome = run.published();
    const std::string status = outcome ? outcome->text : model.connectionStatus->text;
    if (outcome && outcome->succeeded())
        return completed(model, status);
    // The checks run in order: success, then the server's limit, then the user's cancel, then
    // giving up, then no outcome, then the outcome's own failure.
    if (limited) {
        const std::string text = limited->text + "; run the sync again after " + *limited->limitLiftsAt;
        // A limited run returns syncIncomplete, with the lift time in both the text and the JSON.
        return {syncIncomplete, text, {{"status", text}, {"limitLiftsAt", *limited->limitLiftsAt}}};
    }
    if (context.cancelledSync())
        return failed(status, interruptedByUser);
    if (gaveUp)
        return failed("Gave up after " + std::to_string(options.maxRetries) + " retries: " + lastReason);
    if (!outcome)
        return failed(status);
    return failed(outcome->text, outcome->authenticationRejected ? authenticationFailure : failure);
}

// The worse of two exit codes: an interruption, then a refused login, then a
// failure, then a sync that left something out.
ExitCode worse(ExitCode a, ExitCode b)
{
    // For example, worse(syncIncomplete, authenticationFailure) is authenticationFailure. failure
    // and badUsage rank the same, and on a tie the first argument is kept.
    auto rank = [](ExitCode code) {
        switch (code) {
        case success:
            return 0;
        case syncIncomplete:
            return 1;
        case failure:
        case badUsage:
            return 2;
        case authenticationFailure:
            return 3;
        case interruptedByUser:
            return 4;
        }
        // A code outside the listed cases ranks as a failure.
        return 2;
    };
    return rank(a) >= rank(b) ? a : b;
}

int runSync(CommandContext& context, const SyncOptions& options)
{
    auto& model = context.model(true);
    SyncReport report = syncSelected(context, model, options);
    // An interruption is written to the error stream as a plain line, not printed as a result and
    // not passed through fail.
    if (report.code == interruptedByUser) {
        context.err << terminalSafe(report.text) << "\n";
        return report.code;
    }
    // Both success and syncIncomplete print the report; every other code goes through fail with
    // its own code.
    if (report.code != success && report.code != syncIncomplete)
        return context.fail(report.text, report.code);
    context.print(report.value, report.text);
    return report.code;
}

// Every configured account in turn; one account's failure does not stop the
// others, and the selected account stays selected.
int runSyncAll(CommandContext& context, const SyncOptions& options)
{
    auto& model = context.model(true);
    // The selection and account list are copied, because selectAccount changes the model during
    // the loop.
    const MailAccount selected = *model.sourceAccount;
    const std::vector<MailAccount> accounts = *model.accounts;
    ExitCode worst = success;
    nlohmann::json results = nlohmann::json::array();
    std::string text;
    for (const MailAccount& account : accounts) {
        // An interruption stops before the next account; the accounts already synced are still
        // printed.
        if (context.interrupted())
            break;
        model.selectAccount(account);
        // If the selection did not take, the account counts as a failure and gets no entry in the
        // results.
        if (model.sourceAccount->id != account.id) {
            worst = worse(worst, failure);
            continue;
        }
        // The per-account header goes to the error stream only in text mode, keeping JSON output
        // clean.
        if (!context.json)
            context.err << terminalSafe("Syncing " + account.displayName()) << "\n";
        SyncReport report = syncSelected(context, model, options);
        nlohmann::json entry = report.value;
        entry["account"] = account.displayName();
        entry["exitCode"] = static_cast<int>(report.code);
        if (report.code != success && report.code != syncIncomplete)
            entry["error"] = report.text;
        results.push_back(entry);
        text += (text.empty() ? "" : "\n") + account.displayName() + ": "
            + (report.code == success || report.code == syncIncomplete ? report.text : "failed: " + report.text);
        worst = worse(worst, report.code);
    }
    // The original selection is restored and saved, even when the loop was interrupted.
    model.selectAccount(selected);
    model.saveAccountSettings();
    context.print(results, text.empty() ? "No accounts are configured" : text);
    // No accounts at all is a failure, even though the text explains it.
    return accounts.empty() ? failure : worst;
}

} // namespace

void addSyncCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto options = std::make_shared<SyncOptions>();
    auto* sync = parent.add_subcommand("sync", "Download new mail from every folder into the archive");
    sync->add_flag("--headers-only", options->headersOnly, "Index message headers without downloading messages");
    sync->add_option("--max-retries", options->maxRetries, "Give up after this many retries (default: keep trying)")
        ->check(CLI::NonNegativeNumber);
    sync->add_flag("--all", options->allAccounts, "Sync every configured account in turn");
    sync->callback([&context, &exitCode, options] {
        exitCode = options->allAccounts ? runSyncAll(context, *options) : runSync(context, *options);
    });
}

} // namespace velmora::cli
