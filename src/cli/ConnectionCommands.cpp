#include "cli/CommandContext.h"

#include "app/FolderDisplayName.h"

namespace velmora::cli {

namespace {

bool isAuthenticationFailure(const std::string& status)
{
    return status.rfind("IMAP login failed: ", 0) == 0;
}

} // namespace

void addConnectionCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    parent.add_subcommand("test-connection", "Check that the IMAP server answers over TLS")
        ->callback([&context, &exitCode] {
            auto& model = context.model(false, nullptr, /*loadArchive=*/false);
            model.testSourceConnection();
            context.runUntil([&] { return *model.connectionStatus != "Testing…"; });
            bool reachable = *model.connectionStatus == "IMAP server reachable";
            context.print(nlohmann::json {{"reachable", reachable}, {"status", *model.connectionStatus}},
                *model.connectionStatus);
            exitCode = reachable ? success : failure;
        });

    parent.add_subcommand("folders", "Sign in and list the server's folders")->callback([&context, &exitCode] {
        auto& model = context.model(false, nullptr, /*loadArchive=*/false);
        model.authenticateAndListMailboxes();
        context.runUntil([&] { return *model.connectionStatus != "Signing in…"; });
        const std::string status = *model.connectionStatus;
        if (status.rfind("Signed in", 0) != 0)
            return (void)(exitCode = context.fail(status, isAuthenticationFailure(status) ? authenticationFailure
                                                                                            : failure));
        // As a person reads them; JSON keeps the server's name beside.
        std::string text;
        auto folders = nlohmann::json::array();
        for (const auto& path : *model.mailboxes) {
            text += folderDisplayName(path) + "\n";
            folders.push_back({{"name", path}, {"displayName", folderDisplayName(path)}});
        }
        context.print(folders, text);
        exitCode = success;
    });
}

} // namespace velmora::cli
