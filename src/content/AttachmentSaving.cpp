/*
 * Turns attachment names from mail into safe file names and writes each attachment into a folder
 * without replacing an existing name. saveAttachments opens the folder once as a FolderHandle and
 * cleans each name with safeAttachmentFileName; saveOne writes the bytes to a hidden temporary
 * file, syncs it, then publishes it under the first free numbered form of the name. File
 * operations go through the folder's descriptor, and the first Error thrown becomes the status
 * text.
 */
#include "content/AttachmentSaving.h"

#include "model/Text.h"
#include "platform/Error.h"

#include <unicode/utf8.h>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <utility>

namespace velmora {

namespace {

// Room left under the 255-byte name limit for " (12345)".
constexpr size_t longestSafeName = 240;

std::string_view cutAtCharacterBoundary(std::string_view text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // Steps back over UTF-8 continuation bytes (10xxxxxx) so no character is split: with a 3-byte
    // character at bytes 239 to 241 and limit 240, the cut falls at 239.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// The name without anything that could lead out of the folder or confuse a
// terminal: separators and control characters become "_".
std::string withSafeCharacters(std::string_view name)
{
    std::string result;
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const int32_t length = static_cast<int32_t>(name.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // c < 0x20 also catches the negative value U8_NEXT gives for ill-formed UTF-8, so broken
        // sequences become "_" too; DEL and C1 controls fall in 0x7F to 0x9F.
        bool unsafe = c == '/' || c == '\\' || c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (unsafe)
            result.push_back('_');
        else
            result.append(name.data() + start, static_cast<size_t>(i - start));
    }
    return result;
}

std::pair<std::string_view, std::string_view> baseAndExtension(std::string_view name)
{
    size_t dot = name.rfind('.');
    // A leading dot marks a hidden file, not an extension; a final dot has none.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return {name, {}};
    // "archive.tar.gz" splits into "archive.tar" and "gz"; ".bashrc" and "notes." keep no
    // extension.
    return {name.substr(0, dot), name.substr(dot + 1)};
}

class FolderHandle {
public:
    explicit FolderHandle(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ < 0)
            throw PlatformError(errno, folder.string());
    }
    ~FolderHandle() { ::close(fd_); }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        // Interrupted writes are retried, and short writes continue from the first unwritten byte.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            throw PlatformError(errno, path.string());
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// Moves the finished temporary file to name unless something (a file, a
// directory, a symbolic link) already stands there. False when taken.
bool publishWithoutReplacing(int folder, const std::string& temporary, const std::string& name,
    const std::filesystem::path& target)
{
    if (::renameat2(folder, temporary.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST)
        return false;
    // Only EINVAL and ENOSYS fall through to the link; other errors are thrown with the target
    // path.
    if (error != EINVAL && error != ENOSYS)
        throw PlatformError(error, target.string());
    // File systems without RENAME_NOREPLACE: a hard link fails on any existing name too.
    if (::linkat(folder, temporary.c_str(), folder, name.c_str(), 0) != 0) {
        if (errno == EEXIST)
            return false;
        throw PlatformError(errno, target.string());
    }
    ::unlinkat(folder, temporary.c_str(), 0);
    return true;
}

// Writes the bytes whole under the first free numbered form of name.
std::filesystem::path saveOne(const FolderHandle& folder, const std::filesystem::path& folderPath,
    const std::string& name, std::string_view bytes)
{
    const std::string temporary = ".velmora-attachment-" + UUID::random().text() + ".tmp";
    // Failures name the file the person asked for, not the temporary one.
    const auto reportedPath = folderPath / name;
    // O_EXCL with O_NOFOLLOW: nothing planted at the temporary name is opened.
    int fd = ::openat(folder.fd(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        throw PlatformError(errno, reportedPath.string());
    try {
        writeAll(fd, bytes, reportedPath);
        // Syncing before publishing keeps the visible name from holding a partly written file
        // after a crash.
        if (::fsync(fd) != 0)
            throw PlatformError(errno, reportedPath.string());
        int closed = ::close(fd);
        // fd is cleared before close's result is checked, so the catch block never closes it
        // twice.
        fd = -1;
        if (closed != 0)
            throw PlatformError(errno, reportedPath.string());
        // Attempt 1 is the name itself, then "name (2)" on to "name (10000)"; when all are taken,
        // EEXIST is thrown for the plain name.
        for (int attempt = 1; attempt <= 10000; ++attempt) {
            std::string candidate = numberedFileName(name, attempt);
            if (publishWithoutReplacing(folder.fd(), temporary, candidate, folderPath / candidate)) {
                ::fsync(folder.fd());
                return folderPath / candidate;
            }
        }
        throw PlatformError(EEXIST, (folderPath / name).string());
    } catch (...) {
        // The temporary file is removed on any failure, since a failed publish leaves it under its
        // temporary name.
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(folder.fd(), temporary.c_str(), 0);
        throw;
    }
}

std::string folderDisplayName(const std::filesystem::path& folder)
{
    auto name = folder.filename();
    // A path ending in a separator has an empty filename, so "/home/u/Downloads/" shows as
    // "Downloads"; "/" has neither and shows as itself.
    if (name.empty())
        name = folder.parent_path().filename();
    return name.empty() ? folder.string() : name.string();
}

} // namespace

std::string safeAttachmentFileName(std::string_view filename)
{
    std::string name = text::trimmed(withSafeCharacters(filename));
    if (name.empty() || name == "." || name == "..")
        return "attachment";
    // 240 leaves room for the longest suffix saveOne adds, " (10000)" of 8 bytes, within the
    // 255-byte name limit.
    if (name.size() <= longestSafeName)
        return name;
    auto [base, extension] = baseAndExtension(name);
    // An extension over 16 bytes counts as part of the name; otherwise the base is cut so base,
    // dot and extension total at most 240, e.g. a 300-byte base with "pdf" becomes 236 bytes plus
    // ".pdf".
    if (extension.empty() || extension.size() > 16)
        return std::string(cutAtCharacterBoundary(name, longestSafeName));
    return std::string(cutAtCharacterBoundary(base, longestSafeName - extension.size() - 1)) + "."
        + std::string(extension);
}

std::string numberedFileName(std::string_view filename, int attempt)
{
    if (attempt <= 1)
        return std::string(filename);
    auto [base, extension] = baseAndExtension(filename);
    std::string result = std::string(base) + " (" + std::to_string(attempt) + ")";
    if (!extension.empty())
        result += "." + std::string(extension);
    return result;
}

AttachmentSaveResult saveAttachments(const std::vector<EmailAttachment>& attachments,
    const std::filesystem::path& folder)
{
    AttachmentSaveResult result;
    try {
        const FolderHandle handle(folder);
        for (const auto& attachment : attachments)
            result.savedFiles.push_back(saveOne(handle, folder, safeAttachmentFileName(attachment.filename), attachment.data));
    } catch (const Error& error) {
        result.statusText = "Could not save attachments: " + error.description();
        return result;
    }
    // The count comes from the input, so an empty list succeeds with "Saved 0 attachments to ...";
    // on failure succeeded stays false and savedFiles keeps the files written so far.
    const size_t count = attachments.size();
    result.succeeded = true;
    result.statusText = "Saved " + std::to_string(count) + " attachment" + (count == 1 ? "" : "s") + " to "
        + folderDisplayName(folder) + ".";
    return result;
}

} // namespace velmora
