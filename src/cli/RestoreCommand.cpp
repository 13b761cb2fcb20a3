/*
 * Adds `restore`, which uploads archived folders to an IMAP account. The target account, folder
 * names and stored credential are resolved on the calling thread. Sign-in and restoreMail then run
 * on a worker thread while the context's loop runs, and progress is posted back to the loop to be
 * printed there. The worker writes result before setting done, and result is read only after join.
 */
#include "app/ErrorText.h"
#include "app/FolderDisplayName.h"
#include "app/MailRestore.h"
#include "cli/AccountLookup.h"
#include "cli/CommandContext.h"
#include "cli/TerminalText.h"

#include <atomic>
#include <memory>
#include <thread>
#include <unistd.h>
#include <variant>

namespace velmora::cli {

namespace {

struct RestoreOptions {
    std::string to;
    std::vector<std::string> folders;
    bool dryRun = false;
};

std::string countsText(const RestoreCounts& counts, bool dryRun)
{
    return std::to_string(counts.uploaded) + (dryRun ? " to upload, " : " uploaded, ") + std::to_string(counts.present)
        + " already present, " + std::to_string(counts.refused) + " refused";
}

int runRestore(CommandContext& context, const RestoreOptions& options)
{
    // The archive is not loaded into the model: the restore reads from the archive store directly.
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    const auto target = findAccount(*model.accounts, options.to);
    if (!target)
        return context.fail("No account matches " + options.to, badUsage);
    std::vector<std::string> folders;
    const auto archived = model.archiveStore().liveFolders();
    for (const auto& typed : options.folders) {
        // Each typed name is mapped to the archive's own folder name; one unknown name fails the
        // command before any connection is made.
        auto found = folderNamed(archived, typed);
        if (!found)
            return context.fail("The archive has no folder " + typed, badUsage);
        folders.push_back(*found);
    }
    std::variant<SignInCredential, std::string> credential;
    try {
        credential = model.signInCredential(*target);
    } catch (...) {
        return context.fail("The keyring could not be read: " + errorDescription(std::current_exception()));
    }
    // A string alternative means there is no usable credential; the hint differs for OAuth
    // accounts and app-password accounts.
    if (std::holds_alternative<std::string>(credential))
        return context.fail(target->oauth
                ? "Sign in to " + target->displayName() + " first (velmora account select, then velmora account login)"
                : "Save the app password of " + target->displayName()
                    + " first (velmora account select, then velmora password set)");

    // The upload runs beside the command's loop, which prints its progress
    // and answers Ctrl-C by stopping it after the message in flight.
    const bool terminal = ::isatty(STDERR_FILENO);
    std::variant<std::monostate, RestoreCounts, std::string> result;
    std::atomic<bool> done = false;
    // Held by value, so the worker reads this store rather than going through the model.
    const LocalArchiveStore store = model.archiveStore();
    // The account and credential are captured by value. Everything else, including options,
    // folders and result, is captured by reference and outlives the thread, because the thread is
    // joined before the function returns.
    std::jthread worker([&, account = *target, credential = std::get<SignInCredential>(credential)](std::stop_token stop) {
        try {
            IMAPSession session(account.server, static_cast<int>(account.port), stop);
            credential.signIn(session.connected(), account.emailAddress, account.server,
                static_cast<int>(account.port), stop);
            const bool dryRun = options.dryRun;
            // The progress callback captures only the context and plain values, since the loop may
            // run it after this frame is gone.
            result = restoreMail(store, session, folders, dryRun, [&context, terminal, dryRun](const RestoreCounts& counts) {
                // Runs on the loop, perhaps after this command's locals are gone.
                context.scheduler().post([&context, terminal, dryRun, counts] {
                    if (terminal)
                        context.err << "\r\033[K" << (counts.uploaded + counts.present + counts.refused) << " of "
                                    << counts.total << " messages: " << countsText(counts, dryRun) << std::flush;
                });
            }, stop);
        } catch (...) {
            result = errorDescription(std::current_exception());
        }
        // done is set only after result holds counts or an error. The empty post wakes the loop so
        // that runUntil checks done again.
        done = true;
        context.scheduler().post([] {});
    });
    context.runUntil([&] { return done.load(); });
    // If runUntil returned before the worker finished, the stop token is signalled and join waits
    // for the worker to end.
    if (!done)
        worker.request_stop();
    worker.join();
    if (terminal)
        context.err << "\r\033[K";
    // An error after an interruption is reported as interruptedByUser rather than as a failed
    // restore.
    if (auto* error = std::get_if<std::string>(&result)) {
        if (context.interrupted())
            return interruptedByUser;
        return context.fail("Restore to " + target->displayName() + " failed: " + *error);
    }
    // After join, result always holds counts here: the worker assigns either counts or an error
    // string on every path.
    const auto& counts = std::get<RestoreCounts>(result);
    const std::string text = (options.dryRun ? "Dry run for " : "Restored to ") + target->displayName() + ": "
        + countsText(counts, options.dryRun);
    context.print({{"status", text}, {"uploaded", counts.uploaded}, {"present", counts.present},
                      {"refused", counts.refused}, {"dryRun", options.dryRun}},
        terminalSafe(text));
    // An interrupted restore still prints its partial counts before returning interruptedByUser.
    if (context.interrupted())
        return interruptedByUser;
    // Refused messages make the exit code syncIncomplete even though the run finished.
    return counts.refused > 0 ? syncIncomplete : success;
}

} // namespace

void addRestoreCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto options = std::make_shared<RestoreOptions>();
    auto* restore = parent.add_subcommand("restore",
        "Upload the archived messages to an IMAP account (never deleting or changing anything there)");
    restore->add_option("--to", options->to, "The account to upload to: its id, address or name")->required();
    restore->add_option("--folder", options->folders, "Only this archived folder (repeat for more); default: all");
    restore->add_flag("--dry-run", options->dryRun, "Count what would be uploaded; change nothing");
    restore->callback([&context, &exitCode, options] { exitCode = runRestore(context, *options); });
}

} // namespace velmora::cli
