#include "model/SettingsDomain.h"

#include "platform/FileSystem.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

namespace {

// An unreadable or malformed file reads as an empty domain: settings never fail.
nlohmann::json readObject(const std::filesystem::path& file)
{
    try {
        auto value = nlohmann::json::parse(platform::readFile(file));
        if (value.is_object())
            return value;
    } catch (...) {
    }
    return nlohmann::json::object();
}

// Holds an exclusive flock on a lock file beside the settings. The settings file
// itself is replaced by rename, so it cannot carry the lock.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

} // namespace

JSONFileSettingsDomain::JSONFileSettingsDomain(std::filesystem::path file)
    : file_(std::move(file))
{
}

std::filesystem::path JSONFileSettingsDomain::standardFile()
{
    return platform::configFolder() / "velmora" / "settings.json";
}

std::optional<std::string> JSONFileSettingsDomain::value(const std::string& key) const
{
    auto object = readObject(file_);
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool JSONFileSettingsDomain::setValue(const std::string& key, const std::string& value)
{
    try {
        platform::createFolder(file_.parent_path());
        FileLock lock(file_.parent_path() / ("." + file_.filename().string() + ".lock"));
        auto object = readObject(file_);
        object[key] = value;
        platform::atomicWrite(file_, object.dump());
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace velmora
