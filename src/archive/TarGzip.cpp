/*
 * Writes a folder tree into a new gzip-compressed tar file with libarchive and reads such a file
 * back to check it. write opens the destination exclusively and switches the thread to a UTF-8
 * character type. addItem then walks the tree depth first, naming entries "./..." and storing a
 * file with several hard links once. verify decompresses every entry to its end and counts the
 * entries. Library failures throw the one snapshot failure text, and file system failures throw
 * PlatformError.
 */
#include "archive/TarGzip.h"

#include "archive/ArchiveDatabaseError.h"
#include "platform/Error.h"
#include "platform/FileDescriptor.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::tarGzip {

namespace {

constexpr const char* failureText = "Snapshot compression or verification failed. No pruning was started.";

[[noreturn]] void fail()
{
    throw ArchiveDatabaseError::queryFailed(failureText);
}

// libarchive converts names through the thread's character type; a UTF-8 one
// for the duration keeps non-ASCII names intact whatever the process set.
class UTF8CharacterType {
public:
    // When C.UTF-8 cannot be made, utf8_ stays null, the thread's character type is left alone and
    // the destructor does nothing. uselocale affects only this thread.
    UTF8CharacterType()
        : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
        , previous_(utf8_ ? uselocale(utf8_) : static_cast<locale_t>(nullptr))
    {
    }
    ~UTF8CharacterType()
    {
        if (utf8_) {
            uselocale(previous_);
            freelocale(utf8_);
        }
    }
    UTF8CharacterType(const UTF8CharacterType&) = delete;
    UTF8CharacterType& operator=(const UTF8CharacterType&) = delete;

private:
    locale_t utf8_;
    locale_t previous_;
};

struct WriterDeleter {
    void operator()(archive* handle) const { archive_write_free(handle); }
};
struct ReaderDeleter {
    void operator()(archive* handle) const { archive_read_free(handle); }
};
struct EntryDeleter {
    void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};
struct LinkResolverDeleter {
    void operator()(archive_entry_linkresolver* links) const { archive_entry_linkresolver_free(links); }
};

void writeContent(archive* writer, const platform::Path& file)
{
    // O_NOFOLLOW refuses to open the path if a link has taken the file's place since lstat.
    platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0)
        throw PlatformError(errno, file.string());
    std::unique_ptr<char[]> buffer(new char[1 << 18]);
    for (;;) {
        ssize_t count = ::read(fd.get(), buffer.get(), 1 << 18);
        // A read interrupted by a signal is retried, and a short write to the archive counts as
        // failure.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw PlatformError(errno, file.string());
        if (count == 0)
            return;
        if (archive_write_data(writer, buffer.get(), static_cast<size_t>(count)) != count)
            fail();
    }
}

// Adds one item and, for a folder, everything below it in name order. A
// file with several names (copies kept as one file) is stored once; its
// other names become hard-link entries, which tar restores as links.
std::size_t addItem(archive* writer, archive_entry_linkresolver* links, const platform::Path& path,
    const std::string& name)
{
    struct stat info {};
    // lstat, not stat, so a link is stored as a link and never followed.
    if (::lstat(path.c_str(), &info) != 0)
        throw PlatformError(errno, path.string());
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode))
        return 0; // sockets, devices and fifos have no place in a snapshot
    std::unique_ptr<archive_entry, EntryDeleter> entry(archive_entry_new());
    archive_entry_copy_stat(entry.get(), &info);
    archive_entry_set_pathname_utf8(entry.get(), name.c_str());
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        platform::Path target = std::filesystem::read_symlink(path, error);
        if (error)
            throw PlatformError(error.value(), path.string());
        archive_entry_set_symlink_utf8(entry.get(), target.c_str());
    }
    bool storedBefore = false;
    // Only regular files with more than one name go through the resolver. The first name seen is
    // stored with its content, and each later one comes back with a hardlink target, so its data
    // is skipped.
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) {
        archive_entry* linked = entry.get();
        archive_entry* spare = nullptr; // used by other formats than tar only
        archive_entry_linkify(links, &linked, &spare);
        storedBefore = archive_entry_hardlink(entry.get()) != nullptr;
    }
    // A warning is a name the character type could not convert; it is stored as it stands.
    if (int status = archive_write_header(writer, entry.get()); status != ARCHIVE_OK && status != ARCHIVE_WARN)
        fail();
    if (S_ISREG(info.st_mode) && !storedBefore)
        writeContent(writer, path);
    if (!S_ISDIR(info.st_mode))
        return 1;
    std::vector<platform::FolderEntry> children = platform::listFolder(path, /*skipHidden=*/false);
    std::size_t count = 1;
    for (const platform::FolderEntry& child : children) {
        std::string childName = child.path.filename().string();
        // The root is "./" and its children become "./a", while deeper names add a slash, so a's
        // child b becomes "./a/b". The count includes this item and everything below it.
        count += addItem(writer, links, child.path, (name == "./" ? name : name + "/") + childName);
    }
    return count;
}

} // namespace

std::size_t write(const platform::Path& folder, const platform::Path& destination)
{
    UTF8CharacterType characterType;
    // O_EXCL makes an existing destination fail instead of being overwritten, and 0600 leaves the
    // file readable only by its owner.
    platform::FileDescriptor fd(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0)
        throw PlatformError(errno, destination.string());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_new());
    if (!writer || archive_write_add_filter_gzip(writer.get()) != ARCHIVE_OK
        || archive_write_set_format_pax_restricted(writer.get()) != ARCHIVE_OK
        || archive_write_open_fd(writer.get(), fd.get()) != ARCHIVE_OK)
        fail();
    std::unique_ptr<archive_entry_linkresolver, LinkResolverDeleter> links(archive_entry_linkresolver_new());
    if (!links)
        fail();
    // The resolver needs the format to decide how a file's later names are written.
    archive_entry_linkresolver_set_strategy(links.get(), archive_format(writer.get()));
    std::size_t count = addItem(writer.get(), links.get(), folder, "./");
    // Closing writes the last compressed block and the gzip trailer, which must be done before the
    // fsync below.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        fail();
    // The snapshot is what stands between the user and a prune: on disk before it is renamed into place.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
        throw PlatformError(errno, destination.string());
    return count;
}

std::size_t verify(const platform::Path& file)
{
    UTF8CharacterType characterType;
    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    if (!reader || archive_read_support_filter_gzip(reader.get()) != ARCHIVE_OK
        || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK
        || archive_read_open_filename(reader.get(), file.c_str(), 1 << 16) != ARCHIVE_OK)
        fail();
    std::size_t count = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Header warnings are accepted as in write, since a name that could not be converted is
        // still a readable entry.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
            fail();
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        int read;
        // Each data block is read and discarded. Reaching the end of the entry's data proves that
        // its compressed bytes decode.
        while ((read = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK) {
        }
        if (read != ARCHIVE_EOF)
            fail();
        ++count;
    }
    return count;
}

} // namespace velmora::tarGzip
