/*
 * Registers test-connection and folders, which load the model without the archive, start one
 * server operation and wait for its outcome. Each OutcomeWait is set up before the call that
 * starts its operation. A null outcome means none arrived, and the model's connection status text
 * is reported in its place.
 */
#include "cli/CommandContext.h"

#include "app/FolderDisplayName.h"
#include "cli/OutcomeWait.h"

namespace velmora::cli {

void addConnectionCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    parent.add_subcommand("test-connection", "Check that the IMAP server answers over TLS")
        ->callback([&context, &exitCode] {
            auto& model = context.model(false, nullptr, /*loadArchive=*/false);
            OutcomeWait test(context, model, Operation::connectionTest);
            model.testSourceConnection();
            const OperationOutcome* outcome = test.wait();
            if (!outcome)
                return (void)(exitCode = context.fail(model.connectionStatus->text));
            // An unreachable server is still printed as a normal result before the failure exit,
            // so scripts get both the status text and the code.
            context.print(nlohmann::json {{"reachable", outcome->succeeded()}, {"status", outcome->text}},
                outcome->text);
            exitCode = outcome->succeeded() ? success : failure;
        });

    parent.add_subcommand("folders", "Sign in and list the server's folders")->callback([&context, &exitCode] {
        auto& model = context.model(false, nullptr, /*loadArchive=*/false);
        OutcomeWait signIn(context, model, Operation::signIn);
        model.authenticateAndListMailboxes();
        const OperationOutcome* outcome = signIn.wait();
        if (!outcome)
            return (void)(exitCode = context.fail(model.connectionStatus->text));
        if (!outcome->succeeded())
            return (void)(exitCode = signIn.fail(*outcome));
        // As a person reads them; JSON keeps the server's name beside.
        std::string text;
        auto folders = nlohmann::json::array();
        for (const auto& path : *model.mailboxes) {
            text += folderDisplayName(path) + "\n";
            // The display name is computed for both forms, so text and JSON always agree on it.
            folders.push_back({{"name", path}, {"displayName", folderDisplayName(path)}});
        }
        context.print(folders, text);
        exitCode = success;
    });
}

} // namespace velmora::cli
