/*
 * Implements list, show and save-attachments over the archive index. list turns the typed folder
 * into a filter key, fetches the newest matching messages from the index without loading the
 * archive, and prints either JSON objects or aligned columns. show and save-attachments find a
 * message by the UUID that list prints, then read its stored file for text and attachments; saving
 * runs as a model operation that is waited for.
 */
#include "cli/CommandContext.h"
#include "cli/TextColumns.h"
#include "platform/Error.h"

#include "app/FolderDisplayName.h"
#include "app/MessageList.h"
#include "cli/OutcomeWait.h"
#include "app/MessageReading.h"
#include "platform/FileSystem.h"

namespace velmora::cli {

namespace {

struct ListOptions {
    // Defaults: every folder, no search, fifty messages.
    std::string folder = messagelist::allMailKey;
    std::string search;
    int limit = 50;
};

// The message of an id from `list`, read from the index alone.
std::optional<ArchivedMessage> findMessage(CommandContext& context, const std::string& text)
{
    // Text that is not a UUID is handled like an unknown id, so both end in the same message.
    auto id = UUID::parse(text);
    if (!id)
        return std::nullopt;
    return context.model(false, nullptr, /*loadArchive=*/false).archiveStore().message(*id);
}

// The page is read from the index: the folder filter over the distinct
// folders, a search through the full-text index, no loading of the archive.
std::vector<ArchivedMessage> listedMessages(CommandContext& context, const ListOptions& options)
{
    auto& model = context.model(false, nullptr, /*loadArchive=*/false);
    return messagelist::newestVisible(
        model.archiveStore(), options.folder, options.search, options.limit > 0 ? options.limit : -1);
}

// The folder filter's key for what was typed: "All Mail", a system folder, or
// a folder the archive holds by its server name or the name it is shown by
// ("folder:" or not). Absent, with `problem` saying why, for anything else.
std::optional<std::string> folderKey(CommandContext& context, const std::string& typed, std::string& problem)
{
    // All Mail comes first, then system folder keys, then archived folders; so an archived folder
    // named like a system key is reached only with "folder:" in front.
    if (typed == messagelist::allMailKey)
        return typed;
    for (const auto& definition : messagelist::systemFolders())
        if (definition.key == typed)
            return typed;
    // 7 is the length of "folder:", so "folder:Work" looks up "Work".
    const std::string name = typed.starts_with("folder:") ? typed.substr(7) : typed;
    const auto folders = context.model(false, nullptr, /*loadArchive=*/false).archiveStore().liveFolders();
    if (auto folder = folderNamed(folders, name))
        return "folder:" + *folder;
    std::string known = std::string(messagelist::allMailKey);
    for (const auto& definition : messagelist::systemFolders())
        known += ", " + definition.key;
    for (const auto& folder : folders)
        known += ", " + folderDisplayName(folder);
    // The message lists every accepted name: All Mail, the system keys and each archived folder as
    // displayed.
    problem = "The archive has no folder " + name + ". Choose one of: " + known;
    return std::nullopt;
}

int listMessages(CommandContext& context, ListOptions options)
{
    std::string problem;
    auto key = folderKey(context, options.folder, problem);
    if (!key)
        return context.fail(problem, badUsage);
    options.folder = *key;
    auto visible = listedMessages(context, options);
    auto array = nlohmann::json::array();
    std::vector<std::vector<std::string>> rows;
    int shown = 0;
    for (const auto& message : visible) {
        // The limit is applied again while building: with a limit of 2, the first two messages
        // pass and the third stops the loop, whatever the listing returned.
        if (options.limit > 0 && shown++ >= options.limit)
            break;
        // Only the form that is printed is built: a whole archive listed holds
        // a million of them.
        if (context.json)
            array.push_back(toJSON(message, DateEncoding::iso8601));
        else
            rows.push_back({message.id.text(), message.date.iso8601(), folderDisplayName(message.folder),
                message.sender, message.subject});
    }
    // An empty listing prints the same line whether the archive is empty or the filter matched
    // nothing; JSON gets an empty array.
    std::string text = visible.empty() ? "No emails archived\n" : alignedColumns(rows);
    context.print(array, text);
    return success;
}

int showMessage(CommandContext& context, const std::string& id)
{
    auto message = findMessage(context, id);
    if (!message)
        return context.fail("No archived message has the id " + id, badUsage);
    // The message file is read from the store's storage root; its text may be empty when the
    // message holds only attachments.
    auto content = readArchivedMessage(context.model().archiveStore().storageRoot(), *message);
    auto attachments = nlohmann::json::array();
    std::string list;
    for (const auto& attachment : content.attachments) {
        attachments.push_back({{"filename", attachment.filename}, {"mediaType", attachment.mediaType},
            {"bytes", attachment.data.size()}});
        list += "  " + attachment.filename + " (" + attachment.mediaType + ", "
            + std::to_string(attachment.data.size()) + " bytes)\n";
    }
    nlohmann::json value = {{"id", message->id.text()}, {"subject", message->subject}, {"sender", message->sender},
        {"date", message->date.iso8601()}, {"folder", message->folder}, {"text", content.text},
        {"attachments", attachments}};
    std::string text = "Subject: " + message->subject + "\nFrom: " + message->sender + "\nDate: "
        + message->date.iso8601() + "\nFolder: " + folderDisplayName(message->folder) + "\n\n"
        + (content.text.empty() ? "No readable message body\nThis message may contain attachments only.\n"
                                : content.text + "\n");
    // The attachment section appears only when there is at least one attachment.
    if (!content.attachments.empty())
        text += "\nAttachments (" + std::to_string(content.attachments.size()) + ")\n" + list;
    context.print(value, text);
    return success;
}

int saveMessageAttachments(CommandContext& context, const std::string& id, const std::string& folder)
{
    auto message = findMessage(context, id);
    if (!message)
        return context.fail("No archived message has the id " + id, badUsage);
    auto& model = context.model();
    auto content = readArchivedMessage(model.archiveStore().storageRoot(), *message);
    OutcomeWait save(context, model, Operation::attachmentSave);
    // The attachments are moved into the operation, and the folder is made absolute; the parser
    // has already checked that it exists.
    model.saveAttachments(std::move(content.attachments), std::filesystem::absolute(folder));
    const OperationOutcome* outcome = save.wait();
    // A missing outcome is reported as an interruption.
    if (!outcome)
        return context.fail("Saving the attachments was interrupted");
    if (!outcome->succeeded())
        return save.fail(*outcome);
    auto files = nlohmann::json::array();
    for (const auto& path : outcome->files)
        files.push_back(path.string());
    context.print({{"status", outcome->text}, {"files", files}}, outcome->text);
    return success;
}

} // namespace

void addMessageCommands(CLI::App& parent, CommandContext& context, int& exitCode)
{
    // Each command's values sit behind shared pointers that the parser writes and the callbacks
    // keep alive.
    auto options = std::make_shared<ListOptions>();
    auto* list = parent.add_subcommand("list", "List archived messages, newest first");
    list->add_option("--folder", options->folder,
        "\"All Mail\", a system folder (Inbox, Drafts, Sent, Spam, Trash, Archive), or an archived folder by its "
        "name as `velmora folders` shows it or as the server sends it (\"folder:\" in front is optional)");
    list->add_option("--search", options->search,
        "Only messages whose subject, sender, preview or folder contain this text. With quotes or operators, "
        "every term must hold: words, \"quoted phrases\", from:TEXT, subject:TEXT, folder:NAME, after:DATE "
        "(that day and later), before:DATE (earlier days), has:attachment; DATE is YYYY, YYYY-MM or YYYY-MM-DD");
    list->add_option("--limit", options->limit, "At most this many (0: all)")->check(CLI::NonNegativeNumber);
    list->callback([&context, &exitCode, options] { exitCode = listMessages(context, *options); });

    auto showID = std::make_shared<std::string>();
    auto* show = parent.add_subcommand("show", "Show a message's text and attachments");
    show->add_option("id", *showID, "Message id (from list)")->required();
    show->callback([&context, &exitCode, showID] { exitCode = showMessage(context, *showID); });

    auto saveID = std::make_shared<std::string>();
    auto saveFolder = std::make_shared<std::string>();
    auto* save = parent.add_subcommand("save-attachments", "Save a message's attachments into a folder");
    save->add_option("id", *saveID, "Message id (from list)")->required();
    // ExistingDirectory rejects a missing folder at parse time, before the message is looked up.
    save->add_option("folder", *saveFolder, "Folder to save into")->required()->check(CLI::ExistingDirectory);
    save->callback([&context, &exitCode, saveID, saveFolder] {
        exitCode = saveMessageAttachments(context, *saveID, *saveFolder);
    });
}

} // namespace velmora::cli
