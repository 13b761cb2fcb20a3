/*
 * Adds the verify subcommand, which runs an archive verification against the server and reports,
 * per folder, the messages the archive lacks and those it keeps after the server dropped them.
 * runVerify waits for the operation, checks the typed folder names against the folders verified,
 * then builds both a JSON array through folderValue and plain text through folderText.
 */
#include "app/FolderDisplayName.h"
#include "cli/CommandContext.h"
#include "cli/OutcomeWait.h"
#include "cli/TerminalText.h"

namespace velmora::cli {

namespace {

nlohmann::json folderValue(const FolderVerification& folder)
{
    auto missing = nlohmann::json::array();
    for (const MissingMessage& message : folder.missing)
        missing.push_back(
            {{"uid", message.uid}, {"reason", missingReasonText(message.reason)}, {"detail", message.detail}});
    nlohmann::json value = {{"folder", folder.folder}, {"name", folderDisplayName(folder.folder)},
        {"serverMessages", folder.serverMessages}, {"archived", folder.archivedMessages}, {"missing", missing},
        {"goneFromServer", folder.goneFromServer}, {"complete", folder.complete()}};
    // The error key appears only when the folder carries one.
    if (folder.error)
        value["error"] = *folder.error;
    return value;
}

// Each folder's line, then what it lacks and what it keeps, one UID a line.
std::string folderText(const FolderVerification& folder)
{
    std::string text = folderVerificationLine(folder) + "\n";
    for (const MissingMessage& message : folder.missing)
        text += "  UID " + std::to_string(message.uid) + ": " + std::string(missingReasonText(message.reason))
            + (message.detail.empty() ? "" : " — " + message.detail) + "\n";
    for (std::int64_t uid : folder.goneFromServer)
        text += "  UID " + std::to_string(uid) + ": kept, gone from the server\n";
    return text;
}

int runVerify(CommandContext& context, const std::vector<std::string>& folders)
{
    // The controller is opened with no chooser and without loading the archive.
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    OutcomeWait verify(context, model, Operation::verification);
    model.verifyArchive(folders);
    const OperationOutcome* outcome = verify.wait();
    if (auto code = verify.failure(outcome))
        return *code;
    const ArchiveVerification& result = **model.lastVerification;
    std::vector<std::string> verified;
    for (const FolderVerification& folder : result.folders)
        verified.push_back(folder.folder);
    // Typed names are checked only after the run, against the folders it verified; one unmatched
    // name fails with badUsage even though the verification finished.
    for (const std::string& typed : folders)
        if (!folderNamed(verified, typed))
            return context.fail("The server has no folder " + typed + " that this account syncs", badUsage);

    auto values = nlohmann::json::array();
    std::string text;
    for (const FolderVerification& folder : result.folders) {
        values.push_back(folderValue(folder));
        text += folderText(folder);
    }
    text += outcome->text;
    context.print({{"status", outcome->text}, {"complete", result.complete()},
                      {"serverMessages", result.serverMessages()}, {"missing", result.missingMessages()},
                      {"folders", values}},
        terminalSafe(text));
    // Exit 0 only when no server message is missing, syncIncomplete otherwise.
    return result.complete() ? success : syncIncomplete;
}

} // namespace

void addVerifyCommand(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto folders = std::make_shared<std::vector<std::string>>();
    auto* verify = parent.add_subcommand("verify",
        "Compare every folder the account syncs with the archive: what the server holds that the archive lacks "
        "(and why), and what the archive keeps that the server no longer has. Fetches and changes nothing; exits 0 "
        "only when nothing on the server is missing");
    verify->add_option("--folder", *folders, "Only this server folder, by path or shown name (repeat for more)");
    verify->callback([&context, &exitCode, folders] { exitCode = runVerify(context, *folders); });
}

} // namespace velmora::cli
