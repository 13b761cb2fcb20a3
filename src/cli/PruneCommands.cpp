/*
 * Adds the mark, unmark, protect and delete commands, which act on archived messages chosen by id.
 * Each command first resolves its ids through findMessages, so one unknown id fails the whole
 * command with badUsage before the model changes. Marking and protecting change the model's review
 * state and print it. Delete asks for confirmation, then starts the deletion with an OutcomeWait
 * made beforehand and waits through awaitMaintenance.
 */
#include "cli/ArchiveCommands.h"
#include "app/ConfirmationRequest.h"
#include "app/FolderDisplayName.h"
#include "cli/Confirmation.h"
#include "cli/MaintenanceRun.h"
#include "cli/MessageIDs.h"

#include <algorithm>
#include <memory>

namespace velmora::cli {

namespace {

struct DeleteOptions {
    std::vector<std::string> ids;
    bool newSnapshot = false;
    bool yes = false;
};

// Sorted so that the printed list comes out the same on every run, whatever order the set iterates
// in.
nlohmann::json idList(const std::unordered_set<UUID>& ids)
{
    std::vector<std::string> texts;
    for (const auto& id : ids)
        texts.push_back(id.text());
    std::sort(texts.begin(), texts.end());
    return texts;
}

int setMarked(CommandContext& context, const std::vector<std::string>& ids, bool marked)
{
    auto& model = context.model();
    auto chosen = findMessages(context, **model.messages, ids);
    if (!chosen)
        return badUsage;
    model.setMessagesMarked(idsOf(*chosen), marked);
    const auto& state = *model.reviewState;
    // When marking, each chosen message already in the protected set is counted and reported as
    // not marked. When unmarking, the count stays 0.
    std::size_t refused = 0;
    for (const auto& message : *chosen)
        refused += marked && state.protectedMessages.contains(message.id);
    // The count covers every mark in the review state, not just this call's: 3 marked earlier plus
    // 2 now prints 5.
    std::string text = std::to_string(state.markedForDeletion.size()) + " messages marked for deletion";
    if (refused > 0)
        text += "; " + std::to_string(refused) + " protected messages were not marked";
    context.print({{"marked", idList(state.markedForDeletion)}}, text);
    return success;
}

int protect(CommandContext& context, const std::string& id)
{
    auto& model = context.model();
    auto chosen = findMessages(context, **model.messages, {id});
    if (!chosen)
        return badUsage;
    model.protectCandidate(chosen->front().id);
    context.print({{"protected", idList(model.reviewState->protectedMessages)}},
        "Protected " + chosen->front().id.text() + "; it is never suggested or pruned");
    return success;
}

// What a prompt deletes: a line per message, the first ten of them.
std::string chosenLines(const std::vector<ArchivedMessage>& chosen)
{
    // With 13 chosen messages, lines are printed for the first 10, followed by "… and 3 more".
    constexpr std::size_t shown = 10;
    std::string lines;
    for (std::size_t i = 0; i < std::min(chosen.size(), shown); ++i) {
        const ArchivedMessage& message = chosen[i];
        // The first ten characters of the ISO 8601 date are its year-month-day part.
        lines += "  " + message.date.iso8601().substr(0, 10) + "  " + message.sender + "  " + message.subject + "  ("
            + folderDisplayName(message.folder) + ")\n";
    }
    if (chosen.size() > shown)
        lines += "  … and " + std::to_string(chosen.size() - shown) + " more\n";
    return lines;
}

int deleteMessages(CommandContext& context, const DeleteOptions& options)
{
    auto& model = context.model();
    auto chosen = findMessages(context, **model.messages, options.ids);
    if (!chosen)
        return badUsage;
    // The prompt counts only the chosen messages, while the deletion below also takes their folder
    // copies.
    auto request = deletionConfirmation(chosen->size(), DeletionScope::selection);
    auto answer = confirm(context, options.yes, request.title + "\n" + chosenLines(*chosen), request.text);
    // Any answer but confirmed ends the command here with nothing deleted; confirmationExit picks
    // the exit code for that answer.
    if (answer != Confirmation::confirmed)
        return confirmationExit(context, answer, "delete");
    // Made before deleteMessages so that the deletion's outcome is newer than its mark.
    OutcomeWait run(context, model, Operation::messageDeletion);
    model.deleteMessages(withFolderCopies(*chosen, **model.messages),
        options.newSnapshot ? std::optional<bool>(true) : std::nullopt);
    return awaitMaintenance(context, model, run);
}

} // namespace

void addPruneCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // The option values live in shared_ptrs owned by the callbacks, because CLI11 fills them while
    // parsing and the callbacks read them after this function has returned.
    auto markIDs = std::make_shared<std::vector<std::string>>();
    auto* mark = parent.add_subcommand("mark", "Mark messages for deletion (protected ones are left alone)");
    mark->add_option("ids", *markIDs, "Message ids (from list)")->required();
    mark->callback([&context, &exitCode, markIDs] { exitCode = setMarked(context, *markIDs, true); });

    auto unmarkIDs = std::make_shared<std::vector<std::string>>();
    auto* unmark = parent.add_subcommand("unmark", "Remove deletion marks from messages");
    unmark->add_option("ids", *unmarkIDs, "Message ids (from list)")->required();
    unmark->callback([&context, &exitCode, unmarkIDs] { exitCode = setMarked(context, *unmarkIDs, false); });

    auto protectID = std::make_shared<std::string>();
    auto* protectCommand = parent.add_subcommand("protect", "Protect a message from suggestions and pruning");
    protectCommand->add_option("id", *protectID, "Message id (from list)")->required();
    protectCommand->callback([&context, &exitCode, protectID] { exitCode = protect(context, *protectID); });

    auto options = std::make_shared<DeleteOptions>();
    auto* remove = parent.add_subcommand("delete",
        "Snapshot the archive, then move the messages and all their local folder copies to the Bin");
    remove->add_option("ids", options->ids, "Message ids (from list)")->required();
    remove->add_flag("--new-snapshot", options->newSnapshot, "Make a new snapshot even when one exists");
    remove->add_flag("--yes", options->yes, "Do not ask for confirmation");
    remove->callback([&context, &exitCode, options] { exitCode = deleteMessages(context, *options); });
}

} // namespace velmora::cli
