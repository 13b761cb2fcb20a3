#pragma once

#include "model/Date.h"
#include "model/MailAccount.h"
#include "platform/FileSystem.h"

#include <optional>
#include <string>

namespace velmora {

// manifest.json of an exported package or an archive root. Passwords are never
// part of a package: containsPasswords is always written false.
struct ArchivePackageManifest {
    static constexpr const char* packageFormat = "velmora-archive-v2";
    static constexpr const char* accountFormat = "velmora-account-v1";
    // Given in memory to a folder adopted without a usable manifest; never
    // written, never accepted from a file.
    static constexpr const char* adoptedFormat = "velmora-archive-v1";

    std::string format;
    Date createdAt;
    MailAccount account;
    bool containsPasswords = false;

    bool operator==(const ArchivePackageManifest&) const = default;
};

// Written atomically, dates as ISO 8601.
void writePackageManifest(const ArchivePackageManifest& manifest, const platform::Path& file);
// Absent when the file is missing, not a regular file, implausibly large,
// not JSON, or lacks a key; the format is not checked here.
std::optional<ArchivePackageManifest> readPackageManifest(const platform::Path& file);

} // namespace velmora
