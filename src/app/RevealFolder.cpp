/*
 * Opens a folder or a web address with xdg-open, but only inside a desktop session and only when
 * an executable xdg-open is found on PATH. Both public functions take the same path: check that
 * DISPLAY or WAYLAND_DISPLAY is non-empty, search the PATH folders in order, run the program with
 * the target as its only argument, and answer true only when it returns zero. Any exception is
 * turned into false.
 */
#include "app/RevealFolder.h"

#include "platform/RunProgram.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <sstream>
#include <unistd.h>

namespace velmora {

namespace {

bool hasDesktopSession()
{
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The first executable xdg-open on PATH.
std::optional<std::string> findXdgOpen()
{
    const char* path = std::getenv("PATH");
    // Without PATH, a fixed default list of folders is searched instead.
    std::istringstream folders(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty entries, such as those from "::" or a trailing colon, are skipped.
        if (folder.empty())
            continue;
        auto candidate = platform::Path(folder) / "xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
    }
    return std::nullopt;
}

bool openWithXdgOpen(const std::string& target)
{
    if (!hasDesktopSession())
        return false;
    auto xdgOpen = findXdgOpen();
    if (!xdgOpen)
        return false;
    try {
        return platform::runProgram(*xdgOpen, {target}) == 0;
    } catch (...) {
        return false;
    }
}

} // namespace

bool revealFolderWithXdgOpen(const platform::Path& folder)
{
    return openWithXdgOpen(folder.string());
}

bool openWebAddressWithXdgOpen(const std::string& address)
{
    return openWithXdgOpen(address);
}

} // namespace velmora
