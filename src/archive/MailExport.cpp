/*
 * Exports archived messages folder by folder into Maildir folders or mboxrd files below a
 * destination. exportMail picks the folders, reads each message's stored bytes and hands them to a
 * FolderWriter from writerFor, which first refuses symbolic links on the way to the target.
 * MaildirWriter stages one file per message and places them in batches, while MboxWriter appends
 * every entry to one staged file. Every add must come before the writer's single finish, which
 * places whatever is still staged.
 */
#include "archive/MailExport.h"

#include "archive/CompleteFile.h"
#include "archive/DurableFolder.h"
#include "archive/FolderMapping.h"
#include "platform/Error.h"
#include "platform/StagedFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace velmora {

namespace {

// Messages written before their files are synced together: one fsync each
// still, but the drive writes them as a batch.
constexpr std::size_t batchSize = 200;

// Formats the date as an mbox From-line timestamp in UTC. A date before 1970 clamps to 0, giving
// "Thu Jan  1 00:00:00 1970", where %e pads a one-digit day with a space.
std::string asctimeUTC(Date date)
{
    const auto seconds = static_cast<std::time_t>(std::max(0.0, date.secondsSince1970()));
    std::tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &parts);
    return text;
}

// ">*From " at the start of a line.
bool isFromLine(std::string_view line)
{
    // Leading '>' are skipped, so "From ", ">From " and ">>From " all match, and quoting adds one
    // more '>' that a reader strips again.
    size_t quotes = 0;
    while (quotes < line.size() && line[quotes] == '>')
        ++quotes;
    return line.substr(quotes).starts_with("From ");
}

// Unique and stable per message, so an export run again replaces its files.
std::string maildirName(const ArchivedMessage& message)
{
    // Dates before 1970 clamp to 0 here too. The id's hyphens are dropped, so the name is the
    // seconds, a dot, the bare id and the info suffix.
    const auto seconds = static_cast<long long>(std::max(0.0, message.date.secondsSince1970()));
    std::string id = message.id.text();
    std::erase(id, '-');
    // No flags are known: the message is neither new nor seen.
    return std::to_string(seconds) + "." + id + ".velmora:2,";
}

class FolderWriter {
public:
    virtual ~FolderWriter() = default;
    virtual void add(const ArchivedMessage& message, const std::string& bytes) = 0;
    virtual void finish() = 0;
};

class MaildirWriter : public FolderWriter {
public:
    explicit MaildirWriter(const platform::Path& folder) : folder_(folder)
    {
        for (const char* part : {"cur", "new", "tmp"})
            createFolderDurably(folder / part);
    }

    void add(const ArchivedMessage& message, const std::string& bytes) override
    {
        // Each message is staged in the Maildir's tmp and aimed at cur, so no reader of cur sees
        // it before flush places it.
        auto file = platform::StagedFile::inFolder(folder_ / "tmp");
        file.setTarget(folder_ / "cur" / maildirName(message));
        file.append(bytes);
        staged_.push_back(std::move(file));
        if (staged_.size() >= batchSize)
            flush();
    }

    void finish() override { flush(); }

private:
    // Every staged file is synced before any is placed, so no name in cur points at content not
    // yet on disk. One sync of cur then makes the whole batch of renames durable, and it is
    // skipped when nothing was staged.
    void flush()
    {
        for (auto& file : staged_)
            file.sync();
        for (auto& file : staged_)
            file.place();
        if (!staged_.empty())
            syncFolder(folder_ / "cur");
        staged_.clear();
    }

    platform::Path folder_;
    std::vector<platform::StagedFile> staged_;
};

class MboxWriter : public FolderWriter {
public:
    // The comma operator creates the parent folder before the staged file is opened in it. staged_
    // is declared after target_, so it is initialised second.
    explicit MboxWriter(const platform::Path& file)
        : target_(file)
        , staged_((createFolderDurably(file.parent_path()), platform::StagedFile::inFolder(file.parent_path())))
    {
        staged_.setTarget(file);
    }

    void add(const ArchivedMessage& message, const std::string& bytes) override
    {
        staged_.append(mboxEntry(bytes, message.date));
    }

    void finish() override
    {
        staged_.sync();
        staged_.place();
        syncFolder(target_.parent_path());
    }

private:
    platform::Path target_;
    platform::StagedFile staged_;
};

// Nothing below the destination may lead elsewhere: a link planted there
// (say a folder named like an archived one, pointing at ~/.ssh) is refused.
void refuseLinksBelow(const platform::Path& destination, const platform::Path& path)
{
    platform::Path item = destination;
    // Each piece from destination down is checked, so a link anywhere on the way is caught, not
    // just at the end. A piece that does not exist yet is not a link and passes.
    for (const auto& piece : path.lexically_relative(destination)) {
        item /= piece;
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(item, error)))
            throw PlatformError(ELOOP, item.string());
    }
}

std::unique_ptr<FolderWriter> writerFor(
    MailExportFormat format, const platform::Path& destination, const std::string& name)
{
    if (format == MailExportFormat::maildir) {
        const platform::Path folder = folderDirectory(destination, name, {"cur", "new", "tmp"});
        for (const char* part : {"cur", "new", "tmp"})
            refuseLinksBelow(destination, folder / part);
        return std::make_unique<MaildirWriter>(folder);
    }
    platform::Path file = folderDirectory(destination, name);
    file += ".mbox";
    refuseLinksBelow(destination, file);
    return std::make_unique<MboxWriter>(file);
}

} // namespace

std::string mboxEntry(std::string_view message, Date date)
{
    std::string entry = "From MAILER-DAEMON " + asctimeUTC(date) + "\n";
    // Reserves room for the From line, the message, a '>' for about one line in 64, and the
    // closing newlines. The string still grows if more lines need quoting.
    entry.reserve(entry.size() + message.size() + message.size() / 64 + 2);
    size_t start = 0;
    while (start < message.size()) {
        size_t end = message.find('\n', start);
        // Each line keeps its '\n', and the last may lack it. For "From x\nhi" the lines are "From
        // x\n", quoted to ">From x\n", and "hi", so the entry ends "hi\n\n".
        end = end == std::string_view::npos ? message.size() : end + 1;
        const std::string_view line = message.substr(start, end - start);
        if (isFromLine(line))
            entry += '>';
        entry += line;
        start = end;
    }
    if (!message.empty() && message.back() != '\n')
        entry += '\n';
    entry += '\n';
    return entry;
}

MailExportResult exportMail(const LocalArchiveStore& store, const platform::Path& destination,
    MailExportFormat format, const std::vector<std::string>& folders,
    const std::function<std::string(const std::string& folder)>& nameOf,
    const std::function<void(const MailExportProgress&)>& progress, std::stop_token stop)
{
    // An empty list means every live folder. The total counts all their messages before any is
    // written, so progress has a fixed denominator.
    const std::vector<std::string> chosen = folders.empty() ? store.liveFolders() : folders;
    MailExportProgress done;
    for (const std::string& folder : chosen)
        done.total += store.liveCount(folder);
    if (progress)
        progress(done);
    MailExportResult result;
    const platform::Path root = store.storageRoot();
    for (const std::string& folder : chosen) {
        if (stop.stop_requested())
            break;
        const auto messages
            = store.newest([&](const std::string& candidate) { return candidate == folder; }, -1);
        // A folder with no messages gets no writer, so no empty Maildir or mbox is made and the
        // folder is not counted in result.folders.
        if (messages.empty())
            continue;
        auto writer = writerFor(format, destination, nameOf(folder));
        for (const ArchivedMessage& message : messages) {
            if (stop.stop_requested())
                return result; // the staged files of this folder are removed
            // An unreadable file is counted as missing: the rest is still worth exporting.
            const auto bytes = readStoredFile(root, message);
            if (!bytes || bytes->empty()) {
                ++result.missing;
            } else {
                writer->add(message, *bytes);
                ++result.messages;
            }
            // Missing messages count as done too, so done can reach total. Progress fires every
            // 100 messages and at the last one.
            ++done.done;
            if (progress && (done.done % 100 == 0 || done.done == done.total))
                progress(done);
        }
        writer->finish();
        ++result.folders;
    }
    return result;
}

} // namespace velmora
