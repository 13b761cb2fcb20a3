/*
 * Stages bytes in an exclusively created temporary file beside the target and renames it into
 * place only on place(). mkostemp fixes the temporary name, append writes and counts size_,
 * contents reads back by offset, and placed_ decides whether the destructor unlinks the temporary.
 * linkInPlace puts a hard link at the target instead, and sweepLeftovers removes temporaries that
 * interrupted writers left.
 */
#include "platform/StagedFile.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <fcntl.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace velmora::platform {
namespace {

[[noreturn]] void fail(int code, const Path& path)
{
    throw PlatformError(code, path.string());
}

void writeAll(int fd, std::string_view bytes, const Path& path)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno, path);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

} // namespace

StagedFile::StagedFile(Path target, Pattern temporary)
    : target_(std::move(target))
    , temporary_(std::move(temporary.text))
{
    // mkostemp replaces the XXXXXX inside temporary_ in place, so it then holds the real name; a
    // file from inFolder has no target yet, so its error names the folder.
    fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd_ < 0)
        fail(errno, target_.empty() ? Path(temporary_).parent_path() : target_);
}

StagedFile::StagedFile(Path target, std::string_view bytes)
    : StagedFile(target, Pattern {(target.parent_path() / ("." + target.filename().string() + ".tmp-XXXXXX")).string()})
{
    append(bytes);
}

bool StagedFile::isTemporaryName(std::string_view name)
{
    constexpr std::string_view marker = ".tmp-";
    constexpr std::size_t suffix = 6; // mkostemp's XXXXXX
    // For ".a.tmp-Ab12Cd", 13 characters exceed the minimum 12 and ".tmp-" starts at 13 - 6 - 5 =
    // 2, so it matches; the length check keeps that offset from underflowing.
    return name.size() > 1 + marker.size() + suffix && name.front() == '.'
        && name.substr(name.size() - suffix - marker.size(), marker.size()) == marker;
}

std::size_t StagedFile::sweepLeftovers(const Path& folder, std::chrono::seconds olderThan, bool recursive)
{
    namespace stdfs = std::filesystem;
    const auto cutoff = stdfs::file_time_type::clock::now() - olderThan;
    std::vector<Path> leftovers;
    auto consider = [&](const stdfs::directory_entry& entry) {
        std::error_code error;
        // is_regular_file follows links, so the is_symlink test is what keeps a link to a regular
        // file out.
        if (!isTemporaryName(entry.path().filename().string()) || !entry.is_regular_file(error) || entry.is_symlink(error))
            return;
        // With olderThan 15 minutes, a file last written at or before now minus 15 minutes
        // qualifies; an unreadable time skips it.
        if (auto written = entry.last_write_time(error); !error && written <= cutoff)
            leftovers.push_back(entry.path());
    };
    std::error_code error;
    if (recursive) {
        for (stdfs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            consider(*it);
    } else {
        for (stdfs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            consider(*it);
    }
    std::size_t removed = 0;
    // Removal waits until iteration ends so unlinking never disturbs the iterator; a failed unlink
    // is simply not counted.
    for (const Path& path : leftovers)
        removed += ::unlink(path.c_str()) == 0 ? 1 : 0;
    return removed;
}

StagedFile StagedFile::inFolder(const Path& folder)
{
    return StagedFile(Path(), Pattern {(folder / ".incoming.tmp-XXXXXX").string()});
}

void StagedFile::append(std::string_view bytes)
{
    try {
        // A failed write discards the staged file, so a partial file is never placed; size_ grows
        // only after a complete write.
        writeAll(fd_, bytes, target_.empty() ? Path(temporary_) : target_);
        size_ += bytes.size();
    } catch (...) {
        discard();
        throw;
    }
}

std::string StagedFile::contents() const
{
    std::string bytes(size_, '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        // pread leaves the file offset alone, so later appends still go to the end; end of file
        // before size_ bytes fails with EIO.
        ssize_t count = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail(count < 0 ? errno : EIO, Path(temporary_));
        done += static_cast<std::size_t>(count);
    }
    return bytes;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_))
    , temporary_(std::move(other.temporary_))
    , fd_(std::exchange(other.fd_, -1))
    , size_(other.size_)
    , placed_(std::exchange(other.placed_, true))
{
}

StagedFile::~StagedFile()
{
    if (!placed_)
        discard();
}

void StagedFile::discard() noexcept
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    ::unlink(temporary_.c_str());
    placed_ = true;
}

void StagedFile::sync()
{
    if (::fsync(fd_) != 0)
        fail(errno, target_);
}

bool StagedFile::placeAsLinkOf(const Path& existing)
{
    if (!linkInPlace(existing, target_))
        return false;
    discard();
    return true;
}

bool StagedFile::linkInPlace(const Path& existing, const Path& target)
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random {std::random_device {}()};
    // sizeof counts the terminating NUL, so the bound 61 draws only from the 62 letters.
    std::uniform_int_distribution<std::size_t> letter(0, sizeof letters - 2);
    const std::string stem = (target.parent_path() / ("." + target.filename().string() + ".tmp-")).string();
    // A name like the temporary files' own, so a crash's leftover is swept like theirs.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string link = stem;
        for (int i = 0; i < 6; ++i)
            link += letters[letter(random)];
        if (::link(existing.c_str(), link.c_str()) != 0) {
            // A name already taken costs one attempt; after 16 collisions the call returns false.
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Once the link exists, a failed rename throws instead of returning false, after removing
        // the temporary link.
        if (::rename(link.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(link.c_str());
            fail(code, target);
        }
        return true;
    }
    return false;
}

void StagedFile::place()
{
    // fd_ is cleared before close so discard never closes it twice; on any failure placed_ stays
    // false and the destructor removes the temporary.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        fail(errno, target_);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        fail(errno, target_);
    placed_ = true;
}

} // namespace velmora::platform
