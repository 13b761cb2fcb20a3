#include "cli/CommandContext.h"
#include "cli/PathChooser.h"

namespace velmora::cli {

namespace {

std::string statusText(const ArchiveStatus& status)
{
    switch (status.kind) {
    case ArchiveStatus::Kind::notStarted:
        return "not started";
    case ArchiveStatus::Kind::running:
        return "running";
    case ArchiveStatus::Kind::ready:
        return "ready (" + std::to_string(status.messageCount) + " messages)";
    case ArchiveStatus::Kind::failed:
        return "failed: " + status.reason;
    }
    return {};
}

nlohmann::json optionalDate(const std::optional<Date>& date)
{
    return date ? nlohmann::json(date->iso8601()) : nlohmann::json(nullptr);
}

} // namespace

void addStatusCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    parent.add_subcommand("status", "Show the archive's state and statistics")->callback([&context, &exitCode] {
        auto& model = context.model();
        if (auto problem = model.archiveLocationProblem())
            return (void)(exitCode = context.fail(*problem));
        context.runUntil([&] { return model.isAnalysisCurrent(); });
        const auto& stats = *model.archiveStatistics;
        const std::int64_t missing = model.archiveStore().missingFileCount();
        nlohmann::json value = {
            {"account", model.sourceAccount->displayName()},
            {"archiveRoot", model.archiveStore().storageRoot().string()},
            {"archiveStatus", statusText(*model.archiveStatus)},
            {"credentialStatus", *model.sourceCredentialStatus},
            {"storedMessages", stats.storedMessages},
            {"uniqueMessages", stats.uniqueMessages},
            {"messagesWithAttachments", stats.attachments},
            {"totalBytes", stats.totalBytes},
            {"diskBytes", *model.archiveDiskSize},
            {"snapshots", model.snapshotInfos->size()},
            {"missingFiles", missing},
            {"oldestDate", optionalDate(stats.oldestDate)},
            {"newestDate", optionalDate(stats.newestDate)},
        };
        std::string text = "Account: " + model.sourceAccount->displayName() + "\nArchive: "
            + model.archiveStore().storageRoot().string() + "\nStatus: " + statusText(*model.archiveStatus)
            + "\nPassword: " + *model.sourceCredentialStatus + "\nMessages: " + std::to_string(stats.uniqueMessages)
            + " unique, " + std::to_string(stats.storedMessages) + " stored, " + std::to_string(stats.attachments)
            + " with attachments\nOn disk: " + std::to_string(*model.archiveDiskSize) + " bytes, "
            + std::to_string(model.snapshotInfos->size()) + " snapshots";
        if (missing > 0)
            text += "\nMissing: " + std::to_string(missing) + " indexed message files are not in the archive";
        context.print(value, text);
        exitCode = success;
    });

    auto folder = std::make_shared<std::string>();
    auto* location = parent.add_subcommand("location", "Show or change the archive location");
    location->add_option("path", *folder, "New archive location (created when missing)");
    location->callback([&context, &exitCode, folder] {
        if (folder->empty()) {
            auto& model = context.model();
            context.print(nlohmann::json {{"location", model.archiveBaseURL->string()}}, model.archiveBaseURL->string());
            return (void)(exitCode = success);
        }
        auto chooser = std::make_shared<PathChooser>();
        chooser->folder = std::filesystem::absolute(*folder);
        auto& model = context.model(false, chooser);
        model.chooseArchiveLocation();
        bool moved = *model.archiveBaseURL == *chooser->folder;
        if (!moved)
            return (void)(exitCode = context.fail(*model.lastActivity));
        context.print(nlohmann::json {{"location", model.archiveBaseURL->string()}}, *model.lastActivity);
        exitCode = success;
    });
}

} // namespace velmora::cli
