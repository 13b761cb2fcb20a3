/*
 * Implements prune-gmail: it checks that the account is Gmail, resolves the given ids, asks for
 * confirmation, then runs the server prune while showing its progress on err. The options live in
 * a shared GmailPruneOptions that the parser fills and the callback reads.
 */
#include "app/ConfirmationRequest.h"
#include "cli/Confirmation.h"
#include "cli/MessageIDs.h"
#include "cli/OutcomeWait.h"

#include <unistd.h>

namespace velmora::cli {

namespace {

struct GmailPruneOptions {
    std::vector<std::string> ids;
    bool newSnapshot = false;
    bool yes = false;
};

int pruneFromGmail(CommandContext& context, const GmailPruneOptions& options)
{
    auto& model = context.model();
    if (!model.isGmailAccount())
        return context.fail("Server pruning is currently supported only for Gmail IMAP accounts.");
    // An id that matches no message ends the command with bad usage before anything is asked.
    auto chosen = findMessages(context, **model.messages, options.ids);
    if (!chosen)
        return badUsage;
    auto request = pruneConfirmation(chosen->size(), true);
    auto answer = confirm(context, options.yes, request.title, request.text);
    if (answer != Confirmation::confirmed)
        return confirmationExit(context, answer, "prune-gmail");

    bool terminal = ::isatty(STDERR_FILENO);
    // On a terminal each update returns to the line's start and erases it, so one line keeps
    // changing; otherwise each update is its own line, for logs.
    auto observer = model.gmailPruneProgress.observe([&](const std::optional<GmailPruneProgress>& progress) {
        if (!progress)
            return;
        std::string line = progress->phase + ": " + std::to_string(progress->completed) + " of "
            + std::to_string(progress->total) + ", " + std::to_string(progress->moved) + " moved";
        if (terminal)
            context.err << "\r\033[K" << line << std::flush;
        else
            context.err << line << "\n";
    });
    OutcomeWait run(context, model, Operation::gmailPrune);
    // Without --new-snapshot nullopt is passed, so the model makes its usual snapshot choice.
    model.pruneMessagesFromGmail(idsOf(*chosen), options.newSnapshot ? std::optional<bool>(true) : std::nullopt);
    const OperationOutcome* outcome = run.wait();
    // The observer is removed once the wait ends, so no progress line follows the result, and the
    // erased line leaves err ready for it.
    model.gmailPruneProgress.stopObserving(observer);
    if (terminal)
        context.err << "\r\033[K";
    if (auto failed = run.failure(outcome))
        return *failed;
    const auto& snapshot = outcome->snapshot;
    context.print({{"status", outcome->text}, {"snapshot", snapshot ? nlohmann::json(snapshot->string()) : nullptr}},
        outcome->text);
    return success;
}

} // namespace

void addGmailPruneCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // Shared so the option storage outlives this function: the parser writes into it and the
    // callback holds its own copy of the pointer.
    auto options = std::make_shared<GmailPruneOptions>();
    auto* prune = parent.add_subcommand("prune-gmail",
        "Move the byte-identical server emails to Gmail's Bin, then prune their local copies (Gmail accounts only)");
    prune->add_option("ids", options->ids, "Message ids (from list)")->required();
    prune->add_flag("--new-snapshot", options->newSnapshot, "Make a new snapshot even when one exists");
    prune->add_flag("--yes", options->yes, "Do not ask for confirmation");
    prune->callback([&context, &exitCode, options] { exitCode = pruneFromGmail(context, *options); });
}

} // namespace velmora::cli
