#include "cli/Confirmation.h"
#include "cli/MessageIDs.h"

#include <unistd.h>

namespace velmora::cli {

namespace {

struct GmailPruneOptions {
    std::vector<std::string> ids;
    bool newSnapshot = false;
    bool yes = false;
};

constexpr const char* stoppedPrefix = "Gmail pruning stopped: ";

int pruneFromGmail(CommandContext& context, const GmailPruneOptions& options)
{
    auto& model = context.model();
    if (!model.isGmailAccount())
        return context.fail("Server pruning is currently supported only for Gmail IMAP accounts.");
    auto chosen = findMessages(context, **model.messages, options.ids);
    if (!chosen)
        return badUsage;
    std::string question = chosen->size() == 1
        ? "Move this email to Gmail's Bin and prune its local copies?"
        : "Move " + std::to_string(chosen->size()) + " emails to Gmail's Bin and prune their local copies?";
    auto answer = confirm(context, options.yes, question,
        "Each server email is moved to Gmail's Bin only after it is proven byte-identical to the archived copy. "
        "An existing snapshot is kept unchanged, or one is created if none exists; the local copies then go to "
        "the Bin.");
    if (answer != Confirmation::confirmed)
        return confirmationExit(context, answer, "prune-gmail");

    bool terminal = ::isatty(STDERR_FILENO);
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
    model.pruneMessagesFromGmail(idsOf(*chosen), options.newSnapshot ? std::optional<bool>(true) : std::nullopt);
    if (!*model.isMaintainingArchive) {
        model.gmailPruneProgress.stopObserving(observer);
        return context.fail("Nothing was pruned: the archive is busy");
    }
    context.runUntil([&] { return !*model.isMaintainingArchive; });
    model.gmailPruneProgress.stopObserving(observer);
    if (terminal)
        context.err << "\r\033[K";
    const std::string text = *model.lastActivity;
    if (*model.isMaintainingArchive || text.rfind(stoppedPrefix, 0) == 0)
        return context.fail(text);
    const auto& snapshot = *model.latestSnapshotURL;
    context.print({{"status", text}, {"snapshot", snapshot ? nlohmann::json(snapshot->string()) : nullptr}}, text);
    return success;
}

} // namespace

void addGmailPruneCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto options = std::make_shared<GmailPruneOptions>();
    auto* prune = parent.add_subcommand("prune-gmail",
        "Move the byte-identical server emails to Gmail's Bin, then prune their local copies (Gmail accounts only)");
    prune->add_option("ids", options->ids, "Message ids (from list)")->required();
    prune->add_flag("--new-snapshot", options->newSnapshot, "Make a new snapshot even when one exists");
    prune->add_flag("--yes", options->yes, "Do not ask for confirmation");
    prune->callback([&context, &exitCode, options] { exitCode = pruneFromGmail(context, *options); });
}

} // namespace velmora::cli
