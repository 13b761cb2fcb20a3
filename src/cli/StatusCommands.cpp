/*
 * Adds `status`, which prints the selected account, the archive location and its statistics, and
 * `location`, which shows or moves the archive. Status works from the archive index when one
 * exists, and skips the per-file check on large archives unless asked. Location passes the typed
 * path through a PathChooser, so the model's choosing step gets the command-line path.
 */
#include "cli/CommandContext.h"
#include "cli/PathChooser.h"

#include "analysis/ArchiveStatisticsFigures.h"
#include "analysis/FileSizeFormat.h"
#include "archive/ArchiveDeduplication.h"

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
    // Reached only for a kind outside the enum's named cases.
    return {};
}

nlohmann::json optionalDate(const std::optional<Date>& date)
{
    // A missing date prints as JSON null.
    return date ? nlohmann::json(date->iso8601()) : nlohmann::json(nullptr);
}

// Checking every file costs a stat each: done by default up to this many rows.
constexpr std::int64_t filesCheckedByDefault = 100'000;

// The archive's figures from the index alone; an archive without an index
// (its list in archive.json) is loaded whole.
ArchiveStatistics statisticsOf(const LocalArchiveStore& store)
{
    // With an index the figures come without loading any message. Otherwise every message is
    // loaded, and sizes are read from the stored files.
    if (auto statistics = store.statistics())
        return *statistics;
    std::vector<ArchivedMessage> messages = store.load();
    return archiveStatistics(
        messages, ArchiveDeduplication::uniqueMessages(messages), readMessageSizes(store.storageRoot(), messages));
}

int showStatus(CommandContext& context, bool checkFiles)
{
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    // A location problem fails the command before the store is read.
    if (auto problem = model.archiveLocationProblem())
        return context.fail(*problem);
    const LocalArchiveStore& store = model.archiveStore();
    const ArchiveStatistics stats = statisticsOf(store);
    const ArchiveStatus archiveStatus
        = stats.storedMessages > 0 ? ArchiveStatus::ready(stats.storedMessages) : ArchiveStatus::notStarted();
    const std::int64_t diskBytes = store.diskUsage();
    const std::size_t snapshots = store.snapshotInfo().size();
    std::optional<std::int64_t> missing;
    // For example, 100,000 stored messages are checked by default, while 100,001 are checked only
    // with --check-files. Unchecked, missing stays empty and prints as null.
    if (checkFiles || stats.storedMessages <= filesCheckedByDefault)
        missing = store.missingFileCount();
    nlohmann::json value = {
        {"account", model.sourceAccount->displayName()},
        {"archiveRoot", store.storageRoot().string()},
        {"archiveStatus", statusText(archiveStatus)},
        {"credentialStatus", model.sourceCredentialStatus->text},
        {"storedMessages", stats.storedMessages},
        {"uniqueMessages", stats.uniqueMessages},
        {"messagesWithAttachments", stats.attachments},
        {"totalBytes", stats.totalBytes},
        {"diskBytes", diskBytes},
        {"snapshots", snapshots},
        {"missingFiles", missing ? nlohmann::json(*missing) : nlohmann::json(nullptr)},
        {"oldestDate", optionalDate(stats.oldestDate)},
        {"newestDate", optionalDate(stats.newestDate)},
    };
    std::string text = "Account: " + model.sourceAccount->displayName() + "\nArchive: " + store.storageRoot().string()
        + "\nStatus: " + statusText(archiveStatus) + (model.sourceAccount->oauth ? "\nSign-in: " : "\nPassword: ") + model.sourceCredentialStatus->text
        + "\nMessages: " + std::to_string(stats.uniqueMessages) + " unique, " + std::to_string(stats.storedMessages)
        + " stored, " + std::to_string(stats.attachments) + " with attachments\nOn disk: " + formatFileSize(diskBytes)
        + ", " + std::to_string(snapshots) + " snapshots";
    // An unchecked archive gets a hint line; zero missing files adds no line at all.
    if (!missing)
        text += "\nFiles: not checked for so many messages (velmora status --check-files)";
    else if (*missing > 0)
        text += "\nMissing: " + std::to_string(*missing) + " indexed message files are not in the archive";
    context.print(value, text);
    return success;
}

} // namespace

void addStatusCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    auto checkFiles = std::make_shared<bool>(false);
    auto* status = parent.add_subcommand("status", "Show the archive's state and statistics");
    status->add_flag("--check-files", *checkFiles,
        "Look for every indexed message file (by default only in archives of up to 100,000 messages)");
    status->callback([&context, &exitCode, checkFiles] { exitCode = showStatus(context, *checkFiles); });

    auto folder = std::make_shared<std::string>();
    auto* location = parent.add_subcommand("location", "Show or change the archive location");
    location->add_option("path", *folder, "New archive location (created when missing)");
    location->callback([&context, &exitCode, folder] {
        // Without a path the command only prints the current location.
        if (folder->empty()) {
            auto& model = context.model();
            context.print(nlohmann::json {{"location", model.archiveBaseURL->string()}}, model.archiveBaseURL->string());
            return (void)(exitCode = success);
        }
        auto chooser = std::make_shared<PathChooser>();
        // Made absolute so that a relative path means one under the current directory, and so it
        // can be compared with the model's location after the move.
        chooser->folder = std::filesystem::absolute(*folder);
        // The model is given this chooser, so the folder it is offered is the command-line path.
        auto& model = context.model(false, chooser);
        model.chooseArchiveLocation();
        // Success is judged by whether the model's location now equals the path; if not, the last
        // activity line is the failure.
        bool moved = *model.archiveBaseURL == *chooser->folder;
        if (!moved)
            return (void)(exitCode = context.fail(*model.lastActivity));
        context.print(nlohmann::json {{"location", model.archiveBaseURL->string()}}, *model.lastActivity);
        exitCode = success;
    });
}

} // namespace velmora::cli
