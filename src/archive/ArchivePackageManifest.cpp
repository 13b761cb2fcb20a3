#include "archive/ArchivePackageManifest.h"

#include "model/JSONDecoding.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace velmora {

namespace {

// A manifest is a few hundred bytes; a package is untrusted, so anything much
// larger is not read into memory.
constexpr std::uintmax_t largestManifest = 1024 * 1024;

} // namespace

void writePackageManifest(const ArchivePackageManifest& manifest, const platform::Path& file)
{
    const nlohmann::json value {
        { "format", manifest.format },
        { "createdAt", manifest.createdAt.iso8601() },
        { "account", toJSON(manifest.account) },
        { "containsPasswords", manifest.containsPasswords },
    };
    platform::atomicWrite(file, value.dump(2) + "\n");
}

std::optional<ArchivePackageManifest> readPackageManifest(const platform::Path& file)
{
    // Only a regular file is read: a link could point anywhere, and a FIFO
    // planted as manifest.json would block the read for ever.
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    if (error || status.type() != std::filesystem::file_type::regular)
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > largestManifest)
        return std::nullopt;
    try {
        const nlohmann::json value = jsonio::parse(platform::readFile(file));
        ArchivePackageManifest manifest;
        manifest.format = jsonio::string(value, "format");
        manifest.createdAt = jsonio::date(value, "createdAt", DateEncoding::iso8601);
        manifest.account = mailAccountFromJSON(jsonio::required(value, "account"));
        manifest.containsPasswords = jsonio::boolean(value, "containsPasswords");
        return manifest;
    } catch (const Error&) {
        return std::nullopt;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

} // namespace velmora
