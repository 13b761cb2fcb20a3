/*
 * The archive of one account: the SQLite index is opened once per shared state, at construction or
 * on first use, and when it cannot be opened the store falls back to the message list in
 * archive.json. Reads take the operation lock, ask the index when there is one, else filter the
 * loaded list in memory, and recompute stale previews from the stored .eml file without writing
 * them back. Saves go through saveBatch, which writes each message's bytes or links them to an
 * identical live copy, syncs the files and their folders, and only then commits every row with its
 * folder progress in one upsert. The folder list and the database-less message list are JSON files
 * written atomically beside the index.
 */
#include "archive/LocalArchiveStore.h"

#include "archive/ArchiveDatabaseError.h"
#include "archive/DurableFolder.h"
#include "archive/FolderMapping.h"
#include "content/EmailContent.h"
#include "model/JSONDecoding.h"
#include "platform/FilesBeneath.h"
#include "platform/StagedFile.h"

#include <algorithm>
#include <set>

namespace velmora {

namespace {

// The preview of every row saved without bytes; such a row has no file, so refreshPreview leaves
// it as it is.
constexpr const char* headerOnlyPreview = "Header indexed locally";

// Only A to Z change, a byte at a time, so UTF-8 sequences pass through untouched and the result
// does not depend on the locale.
std::string asciiLowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Previews written by earlier releases, or taken from markup instead of text.
bool previewIsStale(const std::string& preview)
{
    if (preview == "Message archived locally" || preview == "(No preview available)")
        return true;
    std::string lower = asciiLowercase(preview);
    // Lowercased first, so "<STYLE" and "Content-Type:" match as well.
    return lower.find("<style") != std::string::npos || lower.find("content-type:") != std::string::npos;
}

// Only the returned record changes; nothing goes back to the index, so a stale stored preview is
// recomputed on every read.
void refreshPreview(const platform::Path& root, ArchivedMessage& message)
{
    if (!message.emlPath || !previewIsStale(message.preview))
        return;
    try {
        message.preview = EmailPreview::firstLine(platform::readFileBelow(root, *message.emlPath));
    } catch (const Error&) {
        // An unreadable file keeps the stored preview.
    }
}

// The key joins folder and UID with the 0x1F separator, so folder "A1" with UID 2 gives "A1\x1F2"
// and folder "A" with UID 12 gives "A\x1F12": two different ids.
ArchivedMessage headerRecord(const RemoteMessageHeader& header)
{
    ArchivedMessage record;
    record.id = ArchiveDatabase::messageID(header.folder + '\x1F' + std::to_string(header.uid));
    record.subject = header.subject;
    record.sender = header.sender;
    record.date = header.date;
    record.folder = header.folder;
    return record;
}

// The three vectors are parallel by item index; saveBatch builds records and linkedTo with one
// entry per item. The progress field stays empty unless the item carries a mark.
std::vector<ArchiveDatabase::BatchRow> batchRows(const std::vector<LocalArchiveStore::SyncedItem>& items,
    const std::vector<ArchivedMessage>& records, const std::vector<std::optional<std::string>>& linkedTo)
{
    std::vector<ArchiveDatabase::BatchRow> rows;
    rows.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        ArchiveDatabase::BatchRow row {records[i], items[i].header.uid, records[i].emlPath, std::nullopt, linkedTo[i]};
        if (const auto& progress = items[i].progress)
            row.progress = std::pair {progress->mode, progress->uidValidity};
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace

// Copies of this object share shared_, hence one lock, one once-flag and one database; two stores
// constructed on the same root share nothing.
LocalArchiveStore::LocalArchiveStore(platform::Path rootURL, std::optional<platform::Path> location, Opening opening)
    : shared_(std::make_shared<Shared>())
    , root_(std::filesystem::absolute(rootURL).lexically_normal())
    , location_(std::move(location))
{
    // "root/" names the same folder as "root"; paths built from it must not differ.
    if (root_.filename().empty() && root_.has_parent_path())
        root_ = root_.parent_path();
    // With onFirstUse, or while the root is absent, opening waits for the first database() call.
    if (opening == Opening::now && platform::pathExists(root_))
        open();
}

void LocalArchiveStore::open() const
{
    // If the lambda returns early because the location is absent, the flag is still set, so this
    // store stays database-less even after the location appears.
    std::call_once(shared_->opened, [this] {
        if (location_ && !platform::pathExists(*location_))
            return; // database-less, and nothing is created on whatever is mounted there
        try {
            platform::createFolder(root_);
        } catch (const Error&) {
            // The open below reports what matters.
        }
        try {
            const platform::Path file = root_ / "archive.sqlite";
            // The notice runs only when one has been set and the index needs the long rewrite,
            // just before the constructor starts it.
            if (layoutUpgradeNotice() && ArchiveDatabase::needsLongUpgrade(file))
                layoutUpgradeNotice()();
            // On an Error the pointer stays null, and because the once-flag is set, database()
            // keeps returning null for this shared state.
            shared_->database = std::make_unique<ArchiveDatabase>(file);
        } catch (const Error&) {
            // Database-less mode.
        }
        // Private mail, also in archives written before it was kept private:
        // the root closes everything beneath it, and SQLite gives its WAL and
        // SHM the index's own mode.
        platform::makePrivate(root_);
        for (const char* name : {"archive.sqlite", "archive.sqlite-wal", "archive.sqlite-shm"})
            platform::makePrivate(root_ / name);
        // The side files (folders.json, review.json, archive.json) are
        // written beside the index; what a crash left of them goes now.
        platform::StagedFile::sweepLeftovers(root_, platform::StagedFile::leftoverAge);
    });
}

// A function-local static: one notice for every store in the process, assigned through the
// returned reference.
std::function<void()>& LocalArchiveStore::layoutUpgradeNotice()
{
    static std::function<void()> notice;
    return notice;
}

// Every caller goes through open(), so whichever method first asks for the index pays for opening
// it.
ArchiveDatabase* LocalArchiveStore::database() const
{
    open();
    return shared_->database.get();
}

bool LocalArchiveStore::exists() const
{
    return platform::pathExists(root_);
}

platform::Path LocalArchiveStore::folderURL(std::string_view folder) const
{
    return folderDirectory(messagesFolder(), folder);
}

std::vector<ArchivedMessage> LocalArchiveStore::load() const
{
    auto guard = lock();
    if (!exists())
        return {}; // never written: nothing to create for a read
    // Without an index the list comes from archive.json; a malformed file throws from
    // loadMessageList.
    if (!database())
        return loadMessageList();
    std::vector<ArchivedMessage> messages = database()->load();
    for (ArchivedMessage& message : messages)
        refreshPreview(root_, message);
    // The index reads them newest first already; sorting a million again
    // would cost a buffer of half their size for nothing.
    const auto newer = [](const ArchivedMessage& a, const ArchivedMessage& b) { return a.date > b.date; };
    // is_sorted is one linear pass and allocates nothing; stable_sort keeps rows with equal dates
    // in the index's order.
    if (!std::is_sorted(messages.begin(), messages.end(), newer))
        std::stable_sort(messages.begin(), messages.end(), newer);
    return messages;
}

std::vector<ArchivedMessage> LocalArchiveStore::newest(const std::function<bool(const std::string& folder)>& folderAdmits,
    std::int64_t limit, const MessageRowFilter& filter, const std::function<bool(const ArchivedMessage&)>& admits) const
{
    auto guard = lock();
    // Without an index every message is loaded and filtered in memory; a negative limit keeps them
    // all, and a limit of 0 returns none.
    if (!exists() || !database()) {
        std::vector<ArchivedMessage> messages = load();
        std::erase_if(messages, [&](const ArchivedMessage& message) {
            return (folderAdmits && !folderAdmits(message.folder)) || (admits && !admits(message));
        });
        if (limit >= 0 && messages.size() > static_cast<std::size_t>(limit))
            messages.resize(static_cast<std::size_t>(limit));
        return messages;
    }
    // The folder predicate becomes an explicit folder list for the index query, replacing any
    // folders the caller's filter named.
    MessageRowFilter narrowed = filter;
    if (folderAdmits) {
        std::vector<std::string> folders = database()->liveFolders();
        std::erase_if(folders, [&](const std::string& folder) { return !folderAdmits(folder); });
        narrowed.folders = std::move(folders);
    }
    std::vector<ArchivedMessage> messages = database()->newest(narrowed, admits, limit);
    for (ArchivedMessage& message : messages)
        refreshPreview(root_, message);
    return messages;
}

std::vector<std::string> LocalArchiveStore::liveFolders() const
{
    auto guard = lock();
    if (exists() && database())
        return database()->liveFolders();
    // The set sorts the names and drops duplicates.
    std::set<std::string> folders;
    for (const ArchivedMessage& message : load())
        folders.insert(message.folder);
    return {folders.begin(), folders.end()};
}

std::int64_t LocalArchiveStore::liveCount(const std::string& folder) const
{
    auto guard = lock();
    if (exists() && database())
        return database()->liveCount(folder);
    const auto messages = load();
    return std::count_if(
        messages.begin(), messages.end(), [&](const ArchivedMessage& message) { return message.folder == folder; });
}

std::optional<ArchivedMessage> LocalArchiveStore::message(const UUID& id) const
{
    auto guard = lock();
    if (exists() && database()) {
        std::optional<ArchivedMessage> message = database()->message(id);
        if (message)
            refreshPreview(root_, *message);
        return message;
    }
    for (ArchivedMessage& message : load())
        if (message.id == id)
            return message;
    return std::nullopt;
}

std::optional<ArchiveStatistics> LocalArchiveStore::statistics() const
{
    auto guard = lock();
    // A root that was never written reports zero statistics; an absent result means the index
    // could not be opened.
    if (!exists())
        return ArchiveStatistics {};
    if (!database())
        return std::nullopt;
    return database()->statistics();
}

bool LocalArchiveStore::readForAnalysis(AnalysisRowReceiver& receiver) const
{
    auto guard = lock();
    if (!exists() || !database())
        return false;
    database()->readForAnalysis(receiver);
    return true;
}

ArchivedMessage LocalArchiveStore::saveHeader(const RemoteMessageHeader& header,
    std::optional<FolderProgressMark> progress) const
{
    std::vector<SyncedItem> items;
    // A batch of one, so a single save takes the same path as a sync batch, linking and progress
    // commit included.
    items.push_back({header, std::nullopt, progress, std::nullopt});
    return saveBatch(std::move(items)).front();
}

ArchivedMessage LocalArchiveStore::saveRawMessage(const RemoteMessage& message,
    std::optional<FolderProgressMark> progress) const
{
    std::vector<SyncedItem> items;
    items.push_back({message.header, message.data, progress, std::nullopt});
    return saveBatch(std::move(items)).front();
}

platform::StagedFile LocalArchiveStore::stagedMessageFile(const std::string& folder) const
{
    platform::Path directory = folderURL(folder);
    // Preparing here also marks the folder as swept, so saveBatch's own prepareMessageFolder skips
    // the sweep while this file is still staged.
    prepareMessageFolder(directory);
    return platform::StagedFile::inFolder(directory);
}

void LocalArchiveStore::prepareMessageFolder(const platform::Path& directory) const
{
    createFolderDurably(directory);
    // stagedMessageFile calls this without the operation lock, so the swept list is guarded by a
    // mutex of its own.
    std::lock_guard guard(shared_->sweptLock);
    if (std::find(shared_->swept.begin(), shared_->swept.end(), directory) != shared_->swept.end())
        return;
    // Once per folder and sync, not on every open: a walk of the whole tree
    // would cost every command time in proportion to the archive.
    platform::StagedFile::sweepLeftovers(directory, platform::StagedFile::leftoverAge);
    shared_->swept.push_back(directory);
}

std::vector<ArchivedMessage> LocalArchiveStore::saveBatch(std::vector<SyncedItem> items) const
{
    auto guard = lock();
    std::vector<ArchivedMessage> records;
    std::vector<platform::StagedFile> files;
    std::vector<std::optional<ArchiveDatabase::CopyRow>> twins; // per file: an identical copy to link to
    std::vector<std::optional<std::string>> linkedTo(items.size()); // per item: the owner of its file
    std::vector<std::size_t> fileItems; // per file: its item
    std::vector<platform::Path> directories;
    std::int64_t downloadedBytes = 0;
    records.reserve(items.size());
    for (SyncedItem& item : items) {
        ArchivedMessage record = headerRecord(item.header);
        // Neither bytes nor a staged file: the message is indexed by its header alone.
        if (!item.data && !item.file) {
            record.preview = headerOnlyPreview;
            records.push_back(std::move(record));
            continue;
        }
        // files, twins and fileItems grow together, one entry per file; fileItems maps a file back
        // to its item.
        fileItems.push_back(records.size());
        platform::Path directory = folderURL(item.header.folder);
        // Each distinct folder is prepared once per batch and synced once below.
        if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
            prepareMessageFolder(directory);
            directories.push_back(directory);
        }
        // Files are named by UID, so saving the same folder and UID again targets the same path;
        // identicalCopy skips that path so a message is never linked to its own earlier file.
        platform::Path file = directory / (std::to_string(item.header.uid) + ".eml");
        if (item.file) {
            item.file->setTarget(file);
            // The summary and the comparison read the bytes back from the staged file, so they see
            // exactly what was written.
            item.data = item.file->contents();
            files.push_back(std::move(*item.file));
        } else {
            files.emplace_back(file, *item.data);
        }
        MessageSummary summary = EmailContent::summary(*item.data, item.header.date);
        twins.push_back(identicalCopy(summary.deduplicationKey, *item.data, file));
        downloadedBytes += static_cast<std::int64_t>(item.data->size());
        item.data.reset(); // one message's bytes at a time
        record.date = summary.metadata.date;
        record.hasAttachment = summary.hasAttachment;
        record.preview = std::move(summary.preview);
        record.emlPath = file.string();
        record.deduplicationKey = std::move(summary.deduplicationKey);
        records.push_back(std::move(record));
    }
    // Order matters: every file is complete on disk, under its own name,
    // before a row that points at it is committed.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (twins[i] && files[i].placeAsLinkOf(twins[i]->path))
            linkedTo[fileItems[i]] = twins[i]->owner;
    // Only files not placed as links are synced and renamed; a failed link leaves linkedTo empty,
    // so that file is stored as its own copy.
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!linkedTo[fileItems[i]])
            files[i].sync();
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!linkedTo[fileItems[i]])
            files[i].place();
    // Synced after the renames, so the new directory entries are durable before the rows are
    // committed.
    for (const platform::Path& directory : directories)
        syncFolder(directory);
    // Without an index the files stay on disk but no row is written.
    if (database())
        database()->upsertBatch(batchRows(items, records, linkedTo), downloadedBytes);
    return records;
}

void LocalArchiveStore::saveFolders(const std::vector<ArchiveFolder>& folders) const
{
    auto guard = lock();
    nlohmann::json list = nlohmann::json::array();
    for (const ArchiveFolder& folder : folders)
        list.push_back(toJSON(folder));
    // Compact output; invalid UTF-8 is replaced rather than making dump throw.
    std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    platform::Path file = root_ / "folders.json";
    try {
        if (platform::readFile(file) == text)
            return; // unchanged: no write, no fsync
    } catch (const Error&) {
        // No readable file yet: write it.
    }
    // The root may not exist yet when folders are first saved.
    platform::createFolder(root_);
    platform::atomicWrite(file, text);
}

std::vector<ArchiveFolder> LocalArchiveStore::loadFolders() const
{
    try {
        // catch (...) makes the result all or nothing: a single entry that fails to decode returns
        // an empty list.
        auto value = jsonio::parse(platform::readFile(root_ / "folders.json"));
        if (!value.is_array())
            return {};
        std::vector<ArchiveFolder> folders;
        for (const auto& item : value)
            folders.push_back(archiveFolderFromJSON(item));
        return folders;
    } catch (...) {
        return {};
    }
}

void LocalArchiveStore::save(const std::vector<ArchivedMessage>& messages) const
{
    auto guard = lock();
    // With an index the rows are replaced there and archive.json is left untouched.
    if (database())
        return database()->replaceAll(messages);
    platform::createFolder(root_);
    writeMessageList(messages);
}

std::vector<ArchivedMessage> LocalArchiveStore::loadMessageList() const
{
    // A missing file is an empty archive; a malformed one throws instead.
    if (!platform::pathExists(messageListFile()))
        return {};
    nlohmann::json list = jsonio::parse(platform::readFile(messageListFile()));
    if (!list.is_array())
        throw JSONDecodingError("expected a list of messages");
    std::vector<ArchivedMessage> messages;
    messages.reserve(list.size());
    for (const nlohmann::json& item : list)
        messages.push_back(archivedMessageFromJSON(item, DateEncoding::secondsSince2001));
    return messages;
}

// Only Error is swallowed; anything else still propagates.
std::vector<ArchivedMessage> LocalArchiveStore::loadMessageListOrEmpty() const
{
    try {
        return loadMessageList();
    } catch (const Error&) {
        return {};
    }
}

void LocalArchiveStore::writeMessageList(const std::vector<ArchivedMessage>& messages) const
{
    nlohmann::json list = nlohmann::json::array();
    for (const ArchivedMessage& message : messages)
        list.push_back(toJSON(message, DateEncoding::secondsSince2001));
    platform::atomicWrite(messageListFile(), list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace velmora
